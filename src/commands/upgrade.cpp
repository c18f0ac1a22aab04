// upgrade (alias change-plan): move an app to another plan, chosen from the list or named with
// --plan, and have the service redeploy it on the new plan.
#include <string>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/app_document.h"
#include "commands/commands.h"
#include "commands/cost_line.h"
#include "console/color.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/session.h"
#include "deploy/plan.h"
#include "project/get_app.h"
#include "util/json_decode.h"

namespace kest {
namespace {

const Flag<std::string> planFlag{"plan", 0, "Slug của gói mới (vd: app-1x); không có thì chọn từ danh sách"};

struct CurrentPlan {
  std::string name;
  bool inTrial = false;
  nlohmann::json record;  // the app as just read (its replicas and trial for the cost line)
};

// The app's plan and trial state; an unreadable reply leaves them empty and false, since
// they are only shown, and the record the one `fallback` gives.
CurrentPlan readCurrentPlan(Client& client, const std::string& appId, const nlohmann::json& fallback) {
  CurrentPlan current;
  current.record = fallback;
  auto decoded = fetchAppRecord(client, appId, DataShape::Object);
  if (!decoded) return current;
  const nlohmann::json& data = *decoded;
  if (const nlohmann::json* plan = decode::member(data, "plan"))
    current.name = sanitizeText(decode::text(*plan, "name"));
  current.inTrial = decode::boolean(data, "is_in_trial");
  current.record = data;
  return current;
}

Outcome runUpgrade(Context& ctx, Session& session, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  Client& client = target->client;
  const ContainerApp& app = target->app;

  const CurrentPlan current = readCurrentPlan(client, app.id, app.raw);
  std::string heading = "\n  📱 App: " + cyan(ctx, app.name) + "\n";
  heading += "  📦 Gói hiện tại: " + yellow(ctx, current.name) + "\n";
  if (current.inTrial) heading += "  🎁 Đang dùng thử miễn phí\n";
  const std::string& slug = session.flags.get(planFlag);
  // A blank line before the menu; a plan named with --plan goes straight on.
  ctx.print(slug.empty() ? heading + "\n" : heading);

  auto plan = selectPlan(ctx, client, slug, PlanDefault::None);
  if (!plan) return plan.outcome();

  ctx.print("\n  Đổi gói sang " + cyan(ctx, plan->name) + "...\n");
  printCost(ctx, client,
            CostPlan{.priceHourly = plan->priceHourly,
                     .replicas = decode::integer(current.record, "replicas", 1),
                     .freeFirst = trialLeft(ctx, current.record)});
  auto changed = changePlan(client, app.id, plan->id);
  if (!changed) return reportError(ctx, changed.error(), "  ");
  auto redeployed = redeployApp(client, app.id, std::nullopt);
  printLine(ctx, Color::Green, "  ✓ Đã đổi sang gói " + plan->name);
  // The plan is changed (and billed) either way; a redeploy that did not go through would
  // otherwise leave the app on its old resources without a word (unless the user stopped it).
  if (!redeployed && redeployed.error().kind != ErrorKind::Interrupted)
    printLine(ctx, Color::Yellow, "  ⚠ Redeploy thất bại: " + redeployed.error().message);
  if (ctx.jsonOutput) return printAppAfterChange(ctx, client, app.id, redeployed ? *redeployed : *changed);
  ctx.print("\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition upgradeCommand() {
  return {
      .use = "upgrade [app]",
      .aliases = {"change-plan"},
      .shortHelp = "Nâng/hạ gói dịch vụ",
      .rule = ArgRule::atMost(1),
      .flags = {&planFlag},
      .action = runUpgrade,
  };
}

}  // namespace kest
