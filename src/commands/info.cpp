// info: one app's details. Only reads.
#include <cstdio>
#include <string>

#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

std::string cpuText(long long millicores) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f vCPU", static_cast<double>(millicores) / 1000);
  return buf;
}

// Integer division yields whole gigabytes from 1024 up: 512 gives "512 MB", 2048 gives "2 GB".
std::string memoryText(long long mb) {
  if (mb < 1024) return std::to_string(mb) + " MB";
  return std::to_string(mb / 1024) + " GB";
}

Outcome runInfo(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;
  // The JSON form prints the app's raw record and returns here, so the dashes and unit texts
  // prepared below never reach it.
  if (ctx.jsonOutput) {
    printDocument(ctx, app.raw);
    return Outcome::Ok;
  }

  // An app may have no plan. The dashes then stand in for all three values, and the plan line
  // reads "- (-, -)" instead of touching an empty optional.
  std::string plan = "-";
  std::string cpu = "-";
  std::string memory = "-";
  if (app.plan) {
    plan = app.plan->name;
    cpu = cpuText(app.plan->cpu);
    memory = memoryText(app.plan->memory);
  }

  std::string out = "\n";
  out += bold(ctx, "  " + app.name);
  out += "  " + stateIcon(ctx, app.state) + " " + app.state + "\n\n";
  out += "  Image:     " + app.image + ":" + app.imageTag + "\n";
  out += "  Gói:       " + plan + " (" + cpu + ", " + memory + ")\n";
  out += "  Port:      " + std::to_string(app.port) + "\n";
  out += "  Replicas:  " + std::to_string(app.replicas) + "\n";
  out += "  URL:       " + app.externalUrl + "\n";
  out += "  ID:        " + app.id + "\n\n";
  ctx.print(out);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition infoCommand() {
  return {
      .use = "info [app-name-or-id]",
      .shortHelp = "Chi tiết app",
      .rule = ArgRule::atMost(1),
      .action = runInfo,
  };
}

}  // namespace kest
