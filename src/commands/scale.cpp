// scale: set an app's number of replicas.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/app_document.h"
#include "commands/commands.h"
#include "commands/cost_line.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "core/ascii.h"
#include "core/context.h"
#include "deploy/plan.h"
#include "project/get_app.h"
#include "util/parse_int.h"

namespace kest {
namespace {

// The replica count, then the app.
const ArgRule kWords = ArgRule::between(1, 2);

// The replica counts the service offers.
constexpr int kMinReplicas = 1;
constexpr int kMaxReplicas = 10;

// The count a word states: decimal digits only (no sign, blank, fraction or exponent) whose
// value is within the offered range. Nothing for anything else: a typo must not scale a
// production app to some other number.
std::optional<int> replicaCount(std::string_view word) {
  const std::optional<int> n = parseInt<int>(word, Sign::None);
  if (!n || *n < kMinReplicas || *n > kMaxReplicas) return std::nullopt;
  return n;
}

Outcome runScale(Context& ctx, Session&, const Words& words) {
  // Checked before the app is even looked up: a refused count sends nothing.
  const std::optional<int> count = replicaCount(words.front());
  if (!count) {
    printFailure(ctx, "Số replicas phải là số nguyên từ " + std::to_string(kMinReplicas) + " đến " +
                          std::to_string(kMaxReplicas) + ": " + words.front());
    return Outcome::Failed;
  }

  auto target = getApp(ctx, Words(words.begin() + 1, words.end()), AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;
  // No price known, no line: a guess would mislead more than nothing.
  if (const auto price = appPlanPrice(target->client, app.raw))
    printCost(ctx, target->client,
              CostPlan{.priceHourly = *price, .replicas = *count, .freeFirst = trialLeft(ctx, app.raw)});
  auto scaled = scaleApp(target->client, app.id, *count);
  if (!scaled) return reportError(ctx, scaled.error());
  if (ctx.jsonOutput) return printAppAfterChange(ctx, target->client, app.id, *scaled);
  printLine(ctx, Color::Green, "✓ Scaled " + app.name + " → " + std::to_string(*count) + " replicas");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition scaleCommand() {
  return {
      .use = "scale [replicas] [app]",
      .shortHelp = "Scale số replicas",
      .rule = kWords,
      .action = runScale,
  };
}

}  // namespace kest
