// status: an app's state with its CPU, memory and pods.
#include <cstdio>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "project/get_app.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

// "%.1f" as printf rounds it (the exact binary value, halves to even).
std::string oneDecimal(double value) {
  // Enough for ordinary values; the largest doubles need over 300 digits in this format and take
  // the second path below.
  char buffer[64];
  int len = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (len < 0) return "0.0";
  // snprintf returns the length the full text needs, without the terminator. A length of 64 is
  // therefore already cut short, which is why the comparison is strict.
  if (static_cast<size_t>(len) < sizeof buffer) return std::string(buffer, static_cast<size_t>(len));
  // One extra byte for the terminator snprintf writes; the resize below drops it again.
  std::string big(static_cast<size_t>(len) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.1f", value);
  big.resize(static_cast<size_t>(len));
  return big;
}

// The name is sanitized when decoded and can be printed as it is. The type is kept raw because it
// is only compared.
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

// The fields are read in a row without a check after each one; read.result at the end yields
// either the filled metrics or an error.
Result<AppMetrics> decodeMetrics(const json& data) {
  decode::Reader read;
  AppMetrics m;
  m.cpuMillicores = read.integer(data, "cpu_millicores");
  m.cpuPercent = read.number(data, "cpu_percent");
  m.memoryMB = read.integer(data, "memory_mb");
  m.memoryPercent = read.number(data, "memory_percent");
  // Without a list to read, pods stays empty and the screen shows a count of 0.
  if (const json* pods = read.list(data, "pods")) {
    for (const json& pod : *pods) {
      m.pods.push_back(PodMetrics{sanitizeText(read.text(pod, "name")), read.integer(pod, "cpu_millicores"),
                                  read.integer(pod, "memory_mb"), read.text(pod, "type")});
    }
  }
  return read.result(std::move(m));
}

Outcome runStatus(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  auto data = fetchMetrics(target->client, target->app.id);
  if (!data) return reportError(ctx, data.error());
  if (ctx.jsonOutput) {
    // Printed before any decoding, so the service's metrics pass through unchanged, including
    // fields that AppMetrics does not hold.
    printDocument(ctx, json{{"app", target->app.raw}, {"metrics", *data}});
    return Outcome::Ok;
  }
  const auto metrics = decodeMetrics(*data);
  if (!metrics) return reportError(ctx, metrics.error());
  const AppMetrics& m = *metrics;
  const ContainerApp& app = target->app;

  // The whole screen is gathered in one string and printed once, after both the fetch and the
  // decoding have succeeded, so a failure leaves no half-drawn status.
  std::string out = "\n";
  out += bold(ctx, "  " + app.name);
  out += "  " + stateIcon(ctx, app.state) + " " + app.state + "\n";
  out += "  🌐 " + app.externalUrl + "\n\n";
  out += "  CPU    " + progressBar(ctx, 30, m.cpuPercent) + " " + oneDecimal(m.cpuPercent) + "% (" +
         std::to_string(m.cpuMillicores) + " mc)\n";
  out += "  RAM    " + progressBar(ctx, 30, m.memoryPercent) + " " + oneDecimal(m.memoryPercent) + "% (" +
         std::to_string(m.memoryMB) + " MB)\n";
  out += "\n  Pods (" + std::to_string(m.pods.size()) + "):\n";
  for (const PodMetrics& pod : m.pods) {
    // Only the exact type "app" gets the green mark; any other text, an empty one included, gets
    // the blue.
    const char* mark = pod.type == "app" ? "🟢" : "🔵";
    out += std::string("    ") + mark + " " + pod.name + "  CPU:" + std::to_string(pod.cpuMillicores) +
           "mc RAM:" + std::to_string(pod.memoryMB) + "MB\n";
  }
  out += "\n";
  ctx.print(out);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition statusCommand() {
  return {
      .use = "status [app]",
      .shortHelp = "Xem trạng thái & metrics",
      .rule = ArgRule::atMost(1),
      .action = runStatus,
  };
}

}  // namespace kest
