// push: rebuild the working directory's image and redeploy an existing app with it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/build_context_check.h"
#include "commands/build_tag.h"
#include "commands/commands.h"
#include "commands/deploy_support.h"
#include "commands/deploy_texts.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/spinner.h"
#include "core/context.h"
#include "core/session.h"
#include "deploy/docker.h"
#include "deploy/monitor.h"
#include "deploy/redeploy.h"
#include "detect/detect.h"
#include "detect/dockerfile.h"
#include "project/get_app.h"
#include "project/kest_yml.h"
#include "project/logged_in_client.h"

namespace kest {
namespace {

// The lines of push's build.
constexpr BuildLines kBuildLines{"  Build thất bại", "  📤 Pushing (chỉ layers thay đổi)..."};

// .kest.yml names the image the app now runs, so that the next build (and a rollback) knows it.
void recordPushedTag(Context& ctx, const KestYml& yml, const std::string& image, const std::string& tag) {
  WriteStatus saved = saveKestYml(ctx, yml.name, yml.plan, image, tag, yml.port, yml.appId);
  if (!saved)
    printLine(ctx, Color::Yellow, "  ⚠ Không ghi được tag mới vào .kest.yml: " + saved.error().text());
}

// The port the smoke run asks: the app's own, else the one .kest.yml records, else 8080.
int smokePort(const std::optional<KestYml>& yml, const ContainerApp& app) {
  if (app.port > 0) return static_cast<int>(app.port);
  if (yml && yml->port > 0 && yml->port <= 65535) return static_cast<int>(yml->port);
  return 8080;
}

Outcome runPush(Context& ctx, Session& session, const Words& words) {
  const auto limit = waitLimit(ctx, session);
  if (!limit) return Outcome::Failed;
  const auto smoke = smokeCheck(ctx, session);
  if (!smoke) return Outcome::Failed;
  auto loggedIn = loggedInClient(ctx);
  if (!loggedIn) return loggedIn.outcome();
  Client& client = *loggedIn;
  // Where the build goes, read before docker is looked at.
  auto registry = registryHost(ctx.env);
  if (!registry) {
    printFailure(ctx, "  " + registry.error().message);
    return Outcome::Failed;
  }

  if (Outcome docker = checkDocker(ctx); docker != Outcome::Ok) return docker;

  ctx.print("\n");
  printLine(ctx, Color::Bold, "🔄 Kest Container Push");
  ctx.print("\n");

  auto yml = loadKestYml(ctx);
  std::string appID;
  std::string name;
  if (!words.empty()) {
    auto target = getApp(ctx, words, AppAccess::Change);
    if (!target) return target.outcome();
    appID = target->app.id;
    name = target->app.name;
  } else {
    if (!yml || yml->appId.empty()) {
      printFailure(ctx, "  Không tìm thấy .kest.yml. Chạy 'kest-container deploy' trước.");
      return Outcome::Failed;
    }
    appID = yml->appId;
    name = yml->name;
  }

  auto fetched = fetchAppRecord(client, appID, DataShape::Object);
  if (!fetched) {
    const bool gone = fetched.error().kind == ErrorKind::NotFound;
    return reportError(ctx, fetched.error(), gone ? "  App không tồn tại: " : "  Không lấy được app: ");
  }
  auto decoded = decodeContainerApp(*fetched);
  if (!decoded) {
    return reportError(ctx, decoded.error(), "  ");
  }
  const ContainerApp app = std::move(*decoded);
  ctx.print("  📱 App:      " + cyan(ctx, app.name) + "\n");
  if (!app.externalUrl.empty()) ctx.print("  🌐 URL:      " + cyan(ctx, app.externalUrl) + "\n");

  const std::string dir = projectDir(ctx);
  auto project = detectProject(dir);
  if (project && project->type != "Dockerfile" && !hasDockerfile(ctx)) {
    ctx.print("  📝 Auto-generate Dockerfile cho " + project->type + "\n");
    // A failed generation shows up as a failed build; a refused one (a link or special file
    // in its place) ends the command with its line.
    WriteStatus written = generateDockerfile(*project, dir);
    if (!written && written.error().refused()) {
      printFailure(ctx, writeFailureLine(written.error()));
      return Outcome::Failed;
    }
    if (written && ensureDockerignore(ctx, *project) != Outcome::Ok) return Outcome::Failed;
  }
  if (Outcome checked = checkBuildContext(ctx, session.flags.get(allowSecretsFlag)); checked != Outcome::Ok)
    return checked;

  const ImageBuild made = nextImageBuild(ctx, yml ? yml->tag : std::string());
  if (!buildAndPushImage(ctx, *registry, name, made, kBuildLines, *smoke, smokePort(yml, app)))
    return Outcome::Failed;

  ctx.print("\n");
  auto spinner = startSpinner(ctx, "Đang redeploy...");
  RedeployWatch watch;
  watch.limit = *limit;
  watch.detach = session.flags.get(detachFlag);
  watch.answered = [&] {
    spinner.stop();
    clearLine(ctx);
  };
  watch.progress = [&ctx](const std::string& state, int elapsed) {
    printDeployProgress(ctx, state, elapsed);
  };
  const ImageRef sent{serviceImage(*registry, name), made.tag};
  const RedeployEnd redeployed = redeployAndWait(ctx, client, appID, sent, watch);
  if (redeployed.refused) return reportError(ctx, *redeployed.refused, "  Redeploy thất bại: ");
  if (redeployed.detached) {
    printDetached(ctx, app.name, sent.tag);
    // Accepted: the tag is the one the app is being moved to.
    if (yml && yml->appId == appID) recordPushedTag(ctx, *yml, sent.image, sent.tag);
    // The app as the redeploy left it; the record read before when the reply names none.
    DeployEnd left = redeployed.end;
    if (!left.app.raw.is_object()) left.app = app;
    if (ctx.jsonOutput) {
      nlohmann::json doc = deployEndDocument(left);
      doc["tag"] = sent.tag;
      printDocument(ctx, doc);
    }
    return Outcome::Ok;
  }
  printDeployEnd(ctx, redeployed.end, appID, app.slug, kRedeploySuccessLine);
  if (redeployed.outcome() == Outcome::Ok && yml && yml->appId == appID)
    recordPushedTag(ctx, *yml, serviceImage(*registry, name), made.tag);
  // The document of a redeploy that did not run too, with its last log lines.
  if (ctx.jsonOutput) {
    nlohmann::json doc = deployEndDocument(redeployed.end);
    doc["tag"] = made.tag;
    printDocument(ctx, doc);
  }
  return redeployed.outcome();
}

}  // namespace

CommandDefinition pushCommand() {
  return {
      .use = "push",
      .shortHelp = "Rebuild & redeploy app (giống git push)",
      .longHelp = lines({
          "Sửa code xong chạy push — rebuild Docker image và push chỉ layers thay đổi.",
          "Nhanh hơn deploy lần đầu vì Docker cache + registry layer dedup.",
      }),
      .examples = lines({
          "  kest-container push              # rebuild & push từ .kest.yml",
          "  kest-container push my-app       # chỉ định app",
      }),
      .rule = ArgRule::any(),
      .flags = {&allowSecretsFlag, &detachFlag, &waitTimeoutFlag, &noSmokeFlag, &smokeTimeoutFlag},
      .action = runPush,
  };
}

}  // namespace kest
