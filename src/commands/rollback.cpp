// rollback: move an app back to an earlier release of its image (the one before the running
// one, or --to TAG), after a yes, and wait for it as push does.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/registry.h"
#include "commands/app_releases.h"
#include "commands/commands.h"
#include "commands/deploy_texts.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/spinner.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"
#include "deploy/docker.h"
#include "deploy/redeploy.h"
#include "project/get_app.h"
#include "project/kest_yml.h"

namespace kest {
namespace {

const Flag<std::string> toFlag{"to", 0, "Tag muốn quay lại (mặc định: bản trước bản đang chạy)"};
const Flag<bool> yesFlag{"yes", 'y', "Không hỏi xác nhận (cho script)"};
constexpr std::string_view kRollbackSuccessLine = "  ✓ Rollback thành công!";

// The release to go back to: --to when it is one of the app's releases, else the one just older
// than the running one; an empty text (after the failure line) when there is none.
std::string chosenRelease(Context& ctx, const std::vector<RegistryImage>& releases,
                          const std::string& running, const std::string& wanted) {
  auto has = [&](const std::string& tag) {
    return std::any_of(releases.begin(), releases.end(),
                       [&](const RegistryImage& r) { return r.tag == tag; });
  };
  if (!wanted.empty()) {
    // Only membership is checked, so --to may also name a release newer than the running one.
    if (has(wanted)) return wanted;
    printFailure(ctx, "  Không có bản phát hành " + sanitizeText(wanted) + ". Xem: kest-container releases");
    return "";
  }
  auto at = std::find_if(releases.begin(), releases.end(),
                         [&](const RegistryImage& r) { return r.tag == running; });
  // The list is newest first, so the next element is the older neighbour: with c, b, a and b
  // running, the result is a. When a is running, or the running tag is not listed, there is no
  // neighbour and the failure follows. The test against end() must come first, since at + 1 is
  // invalid there.
  if (at != releases.end() && at + 1 != releases.end()) return (at + 1)->tag;
  printFailure(ctx, "  Không có bản nào trước bản đang chạy (" + sanitizeText(running) +
                        "). Dùng --to TAG (xem: kest-container releases)");
  return "";
}

// A yes on a terminal, or --yes; without a terminal the command names the flag (status 2).
Outcome confirmRollback(Context& ctx, Session& session) {
  if (session.flags.get(yesFlag)) return Outcome::Ok;
  if (!ctx.term.stdinIsTerminal()) {
    printLine(ctx, Color::Yellow, "  ⚠ Cần xác nhận. Trong script dùng: kest-container rollback --yes");
    return Outcome::Declined;
  }
  ctx.print("  Rollback? [y/N]: ");
  auto line = ctx.term.readLine();
  // At the end of input no Enter was typed, so the cursor still stands behind the prompt.
  if (!line) ctx.print("\n");
  const std::vector<std::string> words = line ? splitFields(line->text) : std::vector<std::string>{};
  // Only the first word counts, in either case: "Y" and "y please" confirm, while "yes", an empty
  // line and the end of input decline.
  if (words.empty() || toLower(words.front()) != "y") {
    printLine(ctx, Color::Yellow, "  Hủy bỏ");
    return Outcome::Declined;
  }
  return Outcome::Ok;
}

// .kest.yml follows the app it names to the tag it now runs.
void recordTag(Context& ctx, const ContainerApp& app, const std::string& tag) {
  auto yml = loadKestYml(ctx);
  // A file that is absent, cannot be loaded or names another app is left untouched.
  if (!yml || yml->appId != app.id) return;
  // Name, plan, port and app id go back as they were read; the image comes from the app and only
  // the tag is the new one. A failed write is just a warning, because the service has already
  // accepted the rollback.
  if (WriteStatus saved = saveKestYml(ctx, yml->name, yml->plan, app.image, tag, yml->port, yml->appId);
      !saved)
    printLine(ctx, Color::Yellow, "  ⚠ Không ghi được tag mới vào .kest.yml: " + saved.error().text());
}

Outcome runRollback(Context& ctx, Session& session, const Words& words) {
  // Read before the app is looked up, so an unusable limit ends the command before any change or
  // question.
  const auto limit = waitLimit(ctx, session);
  if (!limit) return Outcome::Failed;
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;
  auto found = appReleases(ctx, *target);
  if (!found) return found.outcome();
  if (!*found) {
    printFailure(ctx, "  Image " + sanitizeText(app.image) +
                          " không nằm trong registry của Kest: không có bản phát hành để quay lại.");
    return Outcome::Failed;
  }
  const std::vector<RegistryImage>* releases = &**found;
  const std::string to = chosenRelease(ctx, *releases, app.imageTag, session.flags.get(toFlag));
  if (to.empty()) return Outcome::Failed;
  // Reached when --to names the running tag. It ends as a success without a question or a
  // redeploy.
  if (to == app.imageTag) {
    printLine(ctx, Color::Green,
              "  ✓ " + app.name + " đang chạy " + sanitizeText(to) + ", không có gì để đổi.");
    if (ctx.jsonOutput) printDocument(ctx, {{"id", app.id}, {"from", app.imageTag}, {"to", to}});
    return Outcome::Ok;
  }

  ctx.print("\n  ↩️  Rollback " + cyan(ctx, app.name) + ": " + sanitizeText(app.imageTag) + " → " +
            cyan(ctx, sanitizeText(to)) + "\n");
  if (Outcome confirmed = confirmRollback(ctx, session); confirmed != Outcome::Ok) return confirmed;

  ctx.print("\n");
  auto spinner = startSpinner(ctx, "Đang rollback...");
  RedeployWatch watch;
  watch.limit = *limit;
  watch.detach = session.flags.get(detachFlag);
  // The spinner has to stop and its line be cleared before other lines are printed. These
  // callbacks hold references to locals of this function, so they must not be called after it
  // returns.
  watch.answered = [&] {
    spinner.stop();
    clearLine(ctx);
  };
  // Recorded once the service took the tag, so an interrupted wait leaves it written down.
  watch.accepted = [&] { recordTag(ctx, app, to); };
  watch.progress = [&ctx](const std::string& state, int elapsed) {
    printDeployProgress(ctx, state, elapsed);
  };
  const RedeployEnd redeployed = redeployAndWait(ctx, target->client, app.id, ImageRef{app.image, to}, watch);
  // A refusal is handled first; the end of the redeploy is read only after this point.
  if (redeployed.refused) return reportError(ctx, *redeployed.refused, "  Rollback thất bại: ");
  DeployEnd end = redeployed.end;
  if (redeployed.detached) {
    printDetached(ctx, app.name, to);
    // A detached run may end without an app object, so the record read before the rollback stands
    // in for it.
    if (!end.app.raw.is_object()) end.app = app;
  } else {
    printDeployEnd(ctx, end, app.id, app.slug, kRollbackSuccessLine);
  }
  if (ctx.jsonOutput) {
    nlohmann::json doc = deployEndDocument(end);
    // app is still the record from before the redeploy, so this is the tag the app was moved away
    // from.
    doc["from"] = app.imageTag;
    doc["to"] = to;
    printDocument(ctx, doc);
  }
  // Detaching counts as success because the final state was not waited for; otherwise the end
  // state decides.
  return redeployed.detached ? Outcome::Ok : end.outcome();
}

}  // namespace

CommandDefinition rollbackCommand() {
  return {
      .use = "rollback [app-name-or-id]",
      .shortHelp = "Quay app về bản phát hành trước (hoặc --to TAG)",
      .longHelp = lines({
          "Đưa app về bản phát hành ngay trước bản đang chạy, hoặc về tag của --to (xem:",
          "kest-container releases), rồi chờ app chạy như push. Hỏi [y/N] trên terminal; --yes cho script.",
      }),
      .examples = lines({
          "  kest-container rollback                 # app trong .kest.yml, về bản trước",
          "  kest-container rollback my-app --to 20270103-101500-ab12cd3 --yes",
      }),
      .rule = ArgRule::atMost(1),
      .flags = {&toFlag, &yesFlag, &detachFlag, &waitTimeoutFlag},
      .action = runRollback,
  };
}

}  // namespace kest
