// logs, status and terminal: one request each into a running app, the answer printed.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/decode.h"
#include "api/records.h"
#include "commands/actions.h"
#include "config/config.h"
#include "console/color.h"
#include "console/format.h"
#include "core/context.h"
#include "core/session.h"
#include "core/settings.h"
#include "project/get_app.h"

namespace kest {
namespace {

using nlohmann::json;

// The app of the words and a client for it; nothing when either could not be had (the reason
// is printed already).
struct Target {
  ContainerApp app;
  Client client;
};

std::optional<Target> resolveTarget(Context& ctx, const Words& words) {
  auto app = getApp(ctx, words);
  if (!app) return std::nullopt;
  auto config = loadConfigOrReport(ctx);
  if (!config) return std::nullopt;
  return Target{std::move(*app), NewClient(*config, ctx.http)};
}

void printCallError(Context& ctx, const Error& error) { printLine(ctx, Color::Red, "✕ " + error.message); }

// "%.1f" as printf rounds it (the exact binary value, halves to even).
std::string oneDecimal(double value) {
  char buffer[64];
  int len = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (len < 0) return "0.0";
  if (static_cast<size_t>(len) < sizeof buffer) return std::string(buffer, static_cast<size_t>(len));
  std::string big(static_cast<size_t>(len) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.1f", value);
  big.resize(static_cast<size_t>(len));
  return big;
}

struct PodMetrics {
  std::string name;
  long long cpuMillicores = 0;
  long long memoryMB = 0;
  std::string type;
};

struct AppMetrics {
  long long cpuMillicores = 0;
  double cpuPercent = 0;
  long long memoryMB = 0;
  double memoryPercent = 0;
  std::vector<PodMetrics> pods;
};

AppMetrics decodeMetrics(const json& data) {
  AppMetrics m;
  m.cpuMillicores = decode::integer(data, "cpu_millicores");
  m.cpuPercent = decode::number(data, "cpu_percent");
  m.memoryMB = decode::integer(data, "memory_mb");
  m.memoryPercent = decode::number(data, "memory_percent");
  if (const json* pods = decode::member(data, "pods"); pods != nullptr && pods->is_array()) {
    for (const json& pod : *pods) {
      m.pods.push_back(PodMetrics{decode::text(pod, "name"), decode::integer(pod, "cpu_millicores"),
                                  decode::integer(pod, "memory_mb"), decode::text(pod, "type")});
    }
  }
  return m;
}

}  // namespace

void runLogs(Context& ctx, Session& session, const Words& words) {
  auto target = resolveTarget(ctx, words);
  if (!target) return;
  const std::string path =
      "/container-apps/" + target->app.ID + "/logs?lines=" + std::to_string(session.logsLines);
  auto reply = target->client.Get(path);
  if (!reply) return printCallError(ctx, reply.error());
  const std::string logs = decode::text(reply->decodeData(), "logs");
  if (logs.empty()) {
    printPlain(ctx, "Chưa có logs");
    return;
  }
  ctx.print(logs + "\n");
}

void runStatus(Context& ctx, Session&, const Words& words) {
  auto target = resolveTarget(ctx, words);
  if (!target) return;
  auto reply = target->client.Get("/container-apps/" + target->app.ID + "/metrics");
  if (!reply) return printCallError(ctx, reply.error());
  const AppMetrics m = decodeMetrics(reply->decodeData());
  const ContainerApp& app = target->app;

  std::string out = "\n";
  out += bold(ctx, "  " + app.Name);
  out += "  " + stateIcon(ctx, app.State) + " " + app.State + "\n";
  out += "  🌐 " + app.ExternalURL + "\n\n";
  out += "  CPU    " + progressBar(ctx, 30, m.cpuPercent) + " " + oneDecimal(m.cpuPercent) + "% (" +
         std::to_string(m.cpuMillicores) + " mc)\n";
  out += "  RAM    " + progressBar(ctx, 30, m.memoryPercent) + " " + oneDecimal(m.memoryPercent) + "% (" +
         std::to_string(m.memoryMB) + " MB)\n";
  out += "\n  Pods (" + std::to_string(m.pods.size()) + "):\n";
  for (const PodMetrics& pod : m.pods) {
    const char* mark = pod.type == "app" ? "🟢" : "🔵";
    out += std::string("    ") + mark + " " + pod.name + "  CPU:" + std::to_string(pod.cpuMillicores) +
           "mc RAM:" + std::to_string(pod.memoryMB) + "MB\n";
  }
  out += "\n";
  ctx.print(out);
}

void runTerminal(Context& ctx, Session&, const Words& words) {
  auto target = resolveTarget(ctx, words);
  if (!target) return;
  auto reply = target->client.Post("/container-apps/" + target->app.ID + "/terminal");
  if (!reply) return printCallError(ctx, reply.error());
  const json data = reply->decodeData();
  std::string out = "Terminal URL: " + decode::text(data, "ws_url") + "\n";
  out += "Pod: " + decode::text(data, "pod") + "\n";
  out += "\n";
  out += "Mở terminal trong browser hoặc dùng WebSocket client.\n";
  out += "Web: " + std::string(settings::DashboardURL) + "/apps/" + target->app.ID + "?tab=terminal\n";
  ctx.print(out);
}

}  // namespace kest
