#include "deploy/monitor.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "api/app_logs.h"
#include "api/apps.h"
#include "core/context.h"
#include "core/settings.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

// The wait before look number `poll` (0 first), in milliseconds: every 0.1 s in the first
// second (a ready image on a quick service runs within it), at 2, 4 and 6 s, then every 5 s.
int pollDelayMs(int poll) {
  constexpr int kFirstDelays[] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 1000, 2000, 2000};
  constexpr int kSteadyDelay = 5000;
  return poll < static_cast<int>(std::size(kFirstDelays)) ? kFirstDelays[poll] : kSteadyDelay;
}

// The end of a deploy that did not run, with the app's last log lines when they can be read.
DeployEnd failedEnd(Client& client, const std::string& appID, DeployEnd end, DeployResult result) {
  end.result = result;
  if (auto fetched = fetchAppLogs(client, appID, kFailureLogLines)) end.logs = splitLogLines(*fetched);
  return end;
}

}  // namespace

DeployEnd waitForDeploy(Context& ctx, Client& client, const std::string& appID,
                        const DeployProgress& progress, std::chrono::milliseconds limit) {
  const long long maxElapsedMs = limit.count();
  DeployEnd end;
  end.app.id = appID;
  // Elapsed time is counted in waits, not measured.
  long long elapsed = 0;
  for (int poll = 0;; ++poll) {
    if (elapsed >= maxElapsedMs) return failedEnd(client, appID, std::move(end), DeployResult::TimedOut);
    const long long delay = std::min<long long>(pollDelayMs(poll), maxElapsedMs - elapsed);
    ctx.clock.sleepFor(std::chrono::milliseconds(delay));
    // An unreadable reply is a state not known yet: the wait goes on and the next poll may read.
    auto data = pollAppRecord(client, appID);
    elapsed += delay;
    if (!data) {
      if (data.error().kind != ErrorKind::Interrupted) continue;
      end.result = DeployResult::Interrupted;
      return end;
    }
    // A record with a mistyped member is likewise not read; the state is looked at alone.
    if (auto app = decodeContainerApp(*data)) {
      end.app = std::move(*app);
      // The app polled is the app that runs, whether or not the reply repeats its id.
      if (end.app.id.empty()) end.app.id = appID;
    }
    const std::string state = decode::text(*data, "state");
    if (state == "running") {
      end.app = refreshedApp(client, end.app);
      return end;
    }
    if (state == "failed" || state == "error")
      return failedEnd(client, appID, std::move(end), DeployResult::Failed);
    // Whole seconds, rounded up: the first look's fifth of a second shows as 1s.
    if (progress) progress(state, static_cast<int>((elapsed + 999) / 1000));
  }
}

nlohmann::json deployEndDocument(const DeployEnd& end) {
  json doc = end.app.raw.is_object() ? end.app.raw : json::object();
  doc["url"] = appURL(end.app);
  if (end.logs) doc["logs"] = *end.logs;
  return doc;
}

ContainerApp refreshedApp(Client& client, const ContainerApp& app) {
  if (auto data = fetchAppRecord(client, app.id, DataShape::Object))
    return decodeContainerAppOver(app, *data);
  return app;
}

std::string appURL(const ContainerApp& app) {
  if (!app.externalUrl.empty()) return app.externalUrl;
  if (!app.slug.empty()) return "https://" + app.slug + "." + std::string(settings::kAppDomain);
  return {};
}

}  // namespace kest
