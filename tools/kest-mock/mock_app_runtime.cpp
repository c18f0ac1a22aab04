// Looking into an app: its logs, metrics, terminal session and certificate.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "mock_handlers.h"
#include "mock_views.h"
#include "util/parse_int.h"

namespace kest::mock {
namespace {

constexpr int kDefaultLogLines = 100;
constexpr int kMaxLogLines = 1000;

// "-12", "300": an optional sign and digits only.
std::optional<long long> parseInteger(const std::string& text) {
  if (text.size() > 18) return std::nullopt;
  return parseInt<long long>(text);
}

double oneDecimal(double value) { return std::round(value * 10) / 10; }

// The address clients reached us at, for links back to the emulator.
std::string requestHost(const MockRequest& request) {
  std::string host = request.header("Host");
  bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
  });
  return plain ? host : "127.0.0.1";
}

}  // namespace

MockReply appLogs(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  long long lines = kDefaultLogLines;
  if (call.request.hasQuery("lines")) {
    auto parsed = parseInteger(call.request.queryValue("lines"));
    if (!parsed) return invalid("lines", "The lines field must be an integer.");
    if (*parsed < 1) return invalid("lines", "The lines field must be at least 1.");
    if (*parsed > kMaxLogLines) {
      return invalid("lines", fmt::format("The lines field must not be greater than {}.", kMaxLogLines));
    }
    lines = *parsed;
  }
  auto count = std::min<size_t>(app->logs.size(), static_cast<size_t>(lines));
  std::string text;
  for (auto it = app->logs.end() - static_cast<std::ptrdiff_t>(count); it != app->logs.end(); ++it) {
    if (!text.empty()) text += '\n';
    text += *it;
  }
  return success({{"logs", text}, {"lines", count}});
}

MockReply appMetrics(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  const Plan* plan = call.state.findPlan(app->planId);
  int cpuLimit = plan ? plan->cpu : 500;
  int memoryLimit = plan ? plan->memory : 512;

  Json pods = Json::array();
  long long cpuTotal = 0;
  long long memoryTotal = 0;
  if (hasPods(*app)) {
    // Slow waves around a light load, different for each pod, so repeated looks differ a little.
    double t = std::chrono::duration<double>(call.now - app->createdAt).count();
    auto addPod = [&](const std::string& name, const char* type, double load, double phase) {
      auto cpu = std::lround(cpuLimit * load * (1.0 + 0.5 * std::sin(t / 9.0 + phase)));
      auto memory = std::lround(memoryLimit * (0.40 + 0.08 * std::sin(t / 13.0 + phase)));
      cpuTotal += cpu;
      memoryTotal += memory;
      pods.push_back({{"name", name}, {"cpu_millicores", cpu}, {"memory_mb", memory}, {"type", type}});
    };
    auto names = podNames(*app);
    for (size_t i = 0; i < names.size(); ++i) addPod(names[i], "app", 0.2, 1.7 * static_cast<double>(i));
    // A queue worker runs beside the web pods when the app names a command for it.
    if (app->envVars && app->envVars->count("WORKER_COMMAND")) {
      addPod(app->slug + "-worker-0", "worker", 0.08, 0.5);
    }
  }
  double podCount = std::max<double>(1, static_cast<double>(pods.size()));
  return success(
      {{"state", app->state},
       {"replicas", app->replicas},
       {"cpu_millicores", cpuTotal},
       {"cpu_percent", oneDecimal(100.0 * static_cast<double>(cpuTotal) / (cpuLimit * podCount))},
       {"memory_mb", memoryTotal},
       {"memory_percent", oneDecimal(100.0 * static_cast<double>(memoryTotal) / (memoryLimit * podCount))},
       {"pods", pods}});
}

MockReply openTerminal(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (!hasPods(*app)) return failure(422, "The app is not running.");
  int session = call.state.nextTerminalSession++;
  const auto expires = call.now + std::chrono::minutes(15);
  call.state.terminalGrants[session] = {app->id, expires};
  // Without a terminal endpoint the address points back at the HTTP listener, which serves no
  // WebSocket.
  const std::string& endpoint = call.state.options.terminalAddress;
  std::string url =
      fmt::format("{}/api/container-apps/{}/terminal/ws?session={}",
                  endpoint.empty() ? "ws://" + requestHost(call.request) : endpoint, app->id, session);
  return success({{"pod", podNames(*app).front()},
                  {"ws_url", url},
                  {"session", std::to_string(session)},
                  {"expires_at", isoTime(expires)}},
                 "Terminal session created.");
}

MockReply sslStatus(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  return success(sslJson(*app, call.state, call.now));
}

MockReply renewSsl(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  app->sslRequestedAt = call.now;
  appendLog(*app, call.now, "Requesting a new certificate for " + appHost(*app, call.state));
  return success(sslJson(*app, call.state, call.now), "Certificate renewal started.");
}

}  // namespace kest::mock
