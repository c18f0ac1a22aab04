// plans: the service's plans with their resources and hourly prices, as a light table.
#include <cstdio>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/plans.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/table.h"
#include "core/context.h"
#include "project/logged_in_client.h"

namespace kest {
namespace {

// Millicores as virtual CPUs with one decimal, rounded as printf does.
std::string vcpuText(long long millicores) {
  char buffer[64];
  int len = std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(millicores) / 1000.0);
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof buffer) return "0.0";
  return buffer;
}

// Megabytes below 1024 as "N MB", else whole gigabytes (remainder dropped) as "N GB".
std::string sizeText(long long mb) {
  if (mb < 1024) return std::to_string(mb) + " MB";
  return std::to_string(mb / 1024) + " GB";
}

std::vector<std::string> planRow(const PlanInfo& plan) {
  return {plan.name,
          plan.slug,
          vcpuText(plan.cpu),
          sizeText(plan.memory),
          sizeText(plan.storage),
          formatVND(plan.priceHourly)};
}

Outcome runPlans(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  // No login check: the plan list is public.
  Client client = makeClient(*config, ctx.http);
  auto data = fetchPlanList(client);
  if (!data) return reportError(ctx, data.error());
  if (ctx.jsonOutput) {
    printDocument(ctx, *data);
    return Outcome::Ok;
  }
  auto plans = decodePlanInfos(*data);
  if (!plans) return reportError(ctx, plans.error());
  std::vector<std::vector<std::string>> rows;
  for (const PlanInfo& plan : *plans) rows.push_back(planRow(plan));

  ctx.print("\n");
  printLine(ctx, Color::Bold, "  Tất cả gói được dùng thử MIỄN PHÍ " + std::to_string(kTrialDays) + " NGÀY");
  ctx.print("\n");
  ctx.print(renderLightTable({"Gói", "Slug", "vCPU", "RAM", "SSD", "Giá/giờ"}, rows) + "\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition plansCommand() {
  return {
      .use = "plans",
      .shortHelp = "Xem gói dịch vụ container",
      .rule = ArgRule::any(),
      .action = runPlans,
  };
}

}  // namespace kest
