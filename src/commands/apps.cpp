// `apps` (the account's apps as a table) and `info` (one app's details). Both only read.
#include <cstdio>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "commands/actions.h"
#include "config/config.h"
#include "console/color.h"
#include "console/format.h"
#include "console/table.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

constexpr std::size_t kURLCellBytes = 35;

// Long URLs are cut at a byte count; a cut inside a multi-byte letter would leave a broken
// sequence on the terminal, so its stray bytes become U+FFFD (the replies are valid UTF-8, so
// only the cut can break one).
std::string urlCell(const std::string& url) {
  if (url.size() <= kURLCellBytes) return url;
  return sanitizeUtf8(std::string_view(url).substr(0, kURLCellBytes)) + "...";
}

std::vector<std::string> appRow(const Context& ctx, const ContainerApp& app) {
  return {
      app.Name,
      stateIcon(ctx, app.State) + " " + app.State,
      app.Image + ":" + app.ImageTag,
      app.Plan ? app.Plan->Name : std::string(),
      urlCell(app.ExternalURL),
  };
}

std::string cpuText(long long millicores) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f vCPU", static_cast<double>(millicores) / 1000);
  return buf;
}

std::string memoryText(long long mb) {
  if (mb < 1024) return std::to_string(mb) + " MB";
  return std::to_string(mb / 1024) + " GB";
}

}  // namespace

void runApps(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return;
  // No login check: without a token the service's refusal is the message.
  Client client = NewClient(*config, ctx.http);
  auto reply = client.Get("/container-apps");
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  std::vector<ContainerApp> apps = decodeContainerApps(reply->decodeData());
  if (apps.empty()) {
    printPlain(ctx, "Chưa có app nào. Tạo mới: kest-container deploy");
    return;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(apps.size());
  for (const auto& app : apps) rows.push_back(appRow(ctx, app));
  ctx.print(renderLightTable({"Tên", "Trạng thái", "Image", "Gói", "URL"}, rows) + "\n");
}

void runInfo(Context& ctx, Session&, const Words& words) {
  auto app = getApp(ctx, words);
  if (!app) return;

  std::string plan = "-";
  std::string cpu = "-";
  std::string memory = "-";
  if (app->Plan) {
    plan = app->Plan->Name;
    cpu = cpuText(app->Plan->CPU);
    memory = memoryText(app->Plan->Memory);
  }

  std::string out = "\n";
  out += bold(ctx, "  " + app->Name);
  out += "  " + stateIcon(ctx, app->State) + " " + app->State + "\n\n";
  out += "  Image:     " + app->Image + ":" + app->ImageTag + "\n";
  out += "  Gói:       " + plan + " (" + cpu + ", " + memory + ")\n";
  out += "  Port:      " + std::to_string(app->Port) + "\n";
  out += "  Replicas:  " + std::to_string(app->Replicas) + "\n";
  out += "  URL:       " + app->ExternalURL + "\n";
  out += "  ID:        " + app->ID + "\n\n";
  ctx.print(out);
}

}  // namespace kest
