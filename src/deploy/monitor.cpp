#include "deploy/monitor.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "api/app_logs.h"
#include "api/client.h"
#include "api/decode.h"
#include "api/records.h"
#include "api/url.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/settings.h"

namespace kest {
namespace {

using nlohmann::json;

constexpr int kMaxElapsedSeconds = 120;

// The wait before look number `poll` (0 first): short at first, when a ready image often
// already runs, then the steady 5 seconds.
int pollDelaySeconds(int poll) {
  constexpr int kFirstDelays[] = {1, 2, 3};
  constexpr int kSteadyDelay = 5;
  return poll < static_cast<int>(std::size(kFirstDelays)) ? kFirstDelays[poll] : kSteadyDelay;
}

}  // namespace

namespace {

// The success block of a running app.
void printSuccessBlock(Context& ctx, const ContainerApp& app) {
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Deploy thành công! (7 ngày dùng thử miễn phí)");
  ctx.print("\n");
  if (const std::string url = appURL(app); !url.empty()) ctx.print("  🌐 URL: " + cyan(ctx, url) + "\n");
  ctx.print("  📊 Dashboard: " +
            cyan(ctx, std::string(settings::DashboardURL) + "/apps/" + url::pathSegment(app.id)) + "\n");
  ctx.print("\n  Cập nhật code:  kest-container push\n  Xem logs:       kest-container logs\n\n");
}

// After a failure line: the app's last log lines for the caller, and outside JSON mode those
// lines under a heading with the next steps (naming the app by the slug the failure line uses,
// else its id). A failed read or no lines add nothing: the failure line already names `logs`.
void explainFailure(Context& ctx, Client& client, DeployEnd& end, const std::string& appID,
                    const std::string& slug) {
  auto fetched = fetchAppLogs(client, appID, kFailureLogLines);
  if (!fetched) return;
  end.logs = splitLogLines(*fetched);
  if (ctx.jsonOutput || end.logs->empty()) return;
  std::string out =
      "\n" + grey(ctx, "  ─── " + std::to_string(end.logs->size()) + " dòng log cuối ───") + "\n";
  // Each line on its own, so a colour a line leaves open is closed before the next indent.
  for (const std::string& line : *end.logs) out += "    " + sanitizeLog(line, ctx.color) + "\n";
  out += "\n  Theo dõi: " + cyan(ctx, "kest-container logs -f " + sanitizeText(slug.empty() ? appID : slug)) +
         " · Hỏi AI: " + cyan(ctx, "kest-container chat \"why did my deploy fail?\"") + "\n";
  ctx.print(out);
}

}  // namespace

DeployEnd waitForDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug) {
  DeployEnd end;
  end.app.id = appID;
  // Elapsed time is counted in waits, not measured.
  for (int poll = 0, elapsed = 0;; ++poll) {
    if (elapsed >= kMaxElapsedSeconds) {
      printLine(ctx, Color::Yellow, "\n  ⚠ Deploy đang chạy lâu. Kiểm tra dashboard.");
      end.outcome = Outcome::Failed;
      explainFailure(ctx, client, end, appID, slug);
      return end;
    }
    const int delay = std::min(pollDelaySeconds(poll), kMaxElapsedSeconds - elapsed);
    ctx.clock.sleepFor(std::chrono::seconds(delay));
    auto reply = client.get(appPath(appID));
    elapsed += delay;
    if (!reply) continue;
    // An unreadable reply is a state not known yet: the wait goes on and the next poll may read.
    auto decoded = reply->decodeData(DataShape::Object);
    const json data = decoded ? std::move(*decoded) : json::object();
    // A record with a mistyped member is likewise not read; the state is looked at alone.
    if (auto app = decoded ? decodeContainerApp(data) : Result<ContainerApp>(decoded.error())) {
      end.app = std::move(*app);
      // The app polled is the app that runs, whether or not the reply repeats its id.
      if (end.app.id.empty()) end.app.id = appID;
    }
    const std::string state = decode::text(data, "state");
    if (state == "running") {
      end.app = refreshedApp(client, end.app);
      if (!ctx.jsonOutput) printSuccessBlock(ctx, end.app);
      return end;
    }
    if (state == "failed" || state == "error") {
      ctx.print("\n");
      printLine(ctx, Color::Red, "  ✕ Deploy thất bại. Xem: kest-container logs " + slug);
      end.outcome = Outcome::Failed;
      explainFailure(ctx, client, end, appID, slug);
      return end;
    }
    ctx.print("\r  ⏳ " + sanitizeText(state) + "... (" + std::to_string(elapsed) + "s)");
  }
}

nlohmann::json deployEndDocument(const DeployEnd& end) {
  json doc = end.app.raw.is_object() ? end.app.raw : json::object();
  doc["url"] = appURL(end.app);
  if (end.logs) doc["logs"] = *end.logs;
  return doc;
}

ContainerApp refreshedApp(Client& client, const ContainerApp& app) {
  if (auto reply = client.get(appPath(app.id))) {
    if (auto data = reply->decodeData(DataShape::Object)) return decodeContainerAppOver(app, *data);
  }
  return app;
}

std::string appURL(const ContainerApp& app) {
  if (!app.externalUrl.empty()) return app.externalUrl;
  if (!app.slug.empty()) return "https://" + app.slug + "." + std::string(settings::AppDomain);
  return {};
}

void printSuccess(Context& ctx, Client& client, const ContainerApp& passed) {
  printSuccessBlock(ctx, refreshedApp(client, passed));
}

}  // namespace kest
