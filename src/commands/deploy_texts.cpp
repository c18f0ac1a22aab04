/*
 * Prints what the user sees while an image is built, tried and pushed and while the service brings
 * the app up. The image steps run in a fixed order and stop at the first failure, so nothing is
 * pushed that did not build or pass its smoke run. The wait for the app goes through watchDeploy,
 * which feeds each state to the progress line and then hands the end to one printer. The wait
 * limit is parsed separately, and a detached run has its own closing lines.
 */
#include "commands/deploy_texts.h"

#include "api/apps.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "deploy/build_push.h"
#include "deploy/docker.h"
#include "terminal/duration.h"
#include "util/quote.h"

namespace kest {

bool buildAndPushImage(Context& ctx, const std::string& registry, const std::string& name,
                       const ImageBuild& build, const BuildLines& lines, const SmokeCheck& smoke, int port) {
  ctx.print("  🐳 Building: " + cyan(ctx, sanitizeText(localImageName(name, build.tag))) + "\n\n");
  if (!buildImage(ctx, name, build)) {
    ctx.print("\n");
    printFailure(ctx, lines.buildFailure);
    return false;
  }
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Build thành công!");
  // Runs before the push so that an image failing the check never reaches the registry. It tests
  // the same local name and tag shown in the building line, and prints its own failure, so this
  // returns without adding one.
  if (!smoke.skip && !smokeTestImage(ctx, localImageName(name, build.tag), port, smoke.limit)) return false;

  ctx.print("\n" + std::string(lines.pushing) + "\n\n");
  if (!pushImage(ctx, registry, name, build.tag)) {
    printFailure(ctx, "\n  Push thất bại");
    return false;
  }
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Push thành công!");
  return true;
}

void printDeployProgress(Context& ctx, const std::string& state, int elapsedSeconds) {
  // The carriage return makes each call overwrite the last, and no newline ends the line. Text
  // printed after the wait must therefore start with one, or it would land on top of the progress.
  ctx.print("\r  ⏳ " + sanitizeText(state) + "... (" + std::to_string(elapsedSeconds) + "s)");
}

void printDeploySuccess(Context& ctx, const ContainerApp& app, std::string_view successLine) {
  ctx.print("\n");
  printLine(ctx, Color::Green, std::string(successLine));
  ctx.print("\n");
  // An empty URL drops this line only; the dashboard line needs just the app's id.
  if (const std::string url = appURL(app); !url.empty()) ctx.print("  🌐 URL: " + cyan(ctx, url) + "\n");
  ctx.print("  📊 Dashboard: " + cyan(ctx, dashboardAppURL(app.id)) + "\n");
  ctx.print("\n  Cập nhật code:  kest-container push\n  Xem logs:       kest-container logs\n\n");
}

namespace {

// The last log lines under a heading, each on its own (so a colour a line leaves open is
// closed before the next indent), then the next steps.
void printFailureLogs(Context& ctx, const std::vector<std::string>& logs, const std::string& name) {
  std::string out = "\n" + grey(ctx, "  ─── " + std::to_string(logs.size()) + " dòng log cuối ───") + "\n";
  for (const std::string& line : logs) out += "    " + sanitizeLog(line, ctx.color) + "\n";
  out += "\n  Theo dõi: " + cyan(ctx, "kest-container logs -f " + sanitizeText(name)) +
         " · Hỏi AI: " + cyan(ctx, "kest-container chat \"why did my deploy fail?\"") + "\n";
  ctx.print(out);
}

}  // namespace

void printDeployEnd(Context& ctx, const DeployEnd& end, const std::string& appID, const std::string& slug,
                    std::string_view successLine) {
  // Running and Interrupted return here, while Failed and TimedOut break out to reach the log
  // lines below the switch.
  switch (end.result) {
    case DeployResult::Running:
      if (!ctx.jsonOutput) printDeploySuccess(ctx, end.app, successLine);
      return;
    case DeployResult::Failed:
      ctx.print("\n");
      printFailure(ctx, "  Deploy thất bại. Xem: kest-container logs " + slug);
      break;
    case DeployResult::TimedOut:
      printLine(ctx, Color::Yellow, "\n  ⚠ Deploy đang chạy lâu. Kiểm tra dashboard.");
      break;
    case DeployResult::Interrupted:
      // The progress line is ended; the shell's prompt says the rest.
      if (!ctx.jsonOutput) ctx.print("\n");
      return;
  }
  // Without lines the failure line alone says where to look.
  if (!ctx.jsonOutput && end.logs && !end.logs->empty())
    printFailureLogs(ctx, *end.logs, slug.empty() ? appID : slug);
}

// The success line is a view read only after the wait ends, so its text must outlive the whole
// call.
DeployEnd watchDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug,
                      std::string_view successLine, std::chrono::milliseconds limit) {
  DeployEnd end = waitForDeploy(
      ctx, client, appID,
      [&ctx](const std::string& state, int elapsed) { printDeployProgress(ctx, state, elapsed); }, limit);
  printDeployEnd(ctx, end, appID, slug, successLine);
  return end;
}

// A const at namespace scope is private to its source file by default; the extern declarations in
// the included header are what let other commands link to these flags.
const Flag<bool> detachFlag{"detach", 0,
                            "Không chờ app chạy: xong khi service đã nhận deploy (in app và tag)"};
const Flag<std::string> waitTimeoutFlag{"wait-timeout", 0, "Thời gian chờ app chạy tối đa (vd: 90s, 5m)",
                                        "2m"};

std::optional<std::chrono::milliseconds> waitLimit(Context& ctx, const Session& session) {
  const std::string& given = session.flags.get(waitTimeoutFlag);
  const auto limit = terminal::parseDuration(given);
  // The parse result is tested before it is dereferenced. The default passes through here too:
  // "90s" gives 90000 ms, while "0s" is refused.
  if (!limit || limit->count() <= 0) {
    printFailure(ctx, "  --wait-timeout cần thời gian lớn hơn 0 (vd: 90s, 5m): " + goQuote(given));
    return std::nullopt;
  }
  return *limit;
}

void printDetached(Context& ctx, const std::string& name, const std::string& tag) {
  if (ctx.jsonOutput) return;
  printLine(ctx, Color::Green, "  ✓ Service đã nhận deploy (--detach: không chờ app chạy)");
  ctx.print("  📱 App:      " + cyan(ctx, sanitizeText(name)) + "\n");
  ctx.print("  🏷  Tag:      " + cyan(ctx, sanitizeText(tag)) + "\n");
}

}  // namespace kest
