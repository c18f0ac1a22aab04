/*
 * Fetches the service's plans, finds the hourly price of an app's plan and lets the user choose a
 * plan by slug or by number. selectPlan and appPlanPrice both read the list through fetchPlans,
 * which reports a failed call as an error but an unreadable reply as an empty list, so a caller
 * has to handle both. Rows are numbered from 1 and choiceOf turns the answer back into an index
 * from 0, so the rows and the count must come from the same vector.
 */
#include "deploy/plan.h"

#include <cstdio>
#include <optional>

#include "api/client.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "util/json_decode.h"
#include "util/parse_int.h"

namespace kest {
namespace {

using nlohmann::json;

// "%.1f" as printf rounds it.
std::string oneDecimal(double value) {
  char buffer[64];
  int len = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  // snprintf returns the length the whole text needs, so 64 or more means the buffer holds a cut
  // number.
  if (len < 0 || static_cast<size_t>(len) >= sizeof buffer) return "0.0";
  return std::string(buffer, static_cast<size_t>(len));
}

// The 0-based plan an answer names: a decimal integer (optional sign) from 1 to count.
// Nothing for any other answer, out-of-range and overlong numbers included.
std::optional<size_t> choiceOf(const std::string& answer, size_t count) {
  const std::optional<size_t> value = parseInt<size_t>(answer);
  // Zero must be refused before the subtraction, which would wrap around in size_t. With 3 plans,
  // "3" gives index 2, while "0" and "4" give nothing.
  if (!value || *value < 1 || *value > count) return std::nullopt;
  return *value - 1;
}

std::string planRow(const Context& ctx, size_t number, const PlanInfo& plan) {
  std::string row = "    " + yellow(ctx, "[" + std::to_string(number) + "]") + "  ";
  // Padded by visible width, so colour codes do not eat into the column.
  row += padRight(cyan(ctx, plan.name), 10);
  // A cpu of 500 shows as "0.5 vCPU".
  row += "  " + oneDecimal(static_cast<double>(plan.cpu) / 1000.0) + " vCPU · " + formatSize(plan.memory) +
         " RAM · " + formatVND(plan.priceHourly) + "/giờ\n";
  return row;
}

std::optional<size_t> chosenIndex(Context& ctx, size_t count) {
  auto line = ctx.term.readLine();
  // The end of input is treated as an empty answer.
  const std::string answer = line ? trimSpace(line->text) : std::string();
  return choiceOf(answer, count);
}

}  // namespace

Result<std::vector<PlanInfo>> fetchPlans(Client& client) {
  auto data = fetchPlanList(client);
  if (!data) return data.error();
  // A list that cannot be read holds no plans: the caller says the list could not be had.
  auto plans = decodePlanInfos(*data);
  if (!plans) return std::vector<PlanInfo>{};
  return std::move(*plans);
}

std::optional<double> appPlanPrice(Client& client, const json& app) {
  if (const json* plan = decode::member(app, "plan")) {
    if (const json* price = decode::member(*plan, "price_hourly"); price != nullptr && price->is_number())
      return price->get<double>();
  }
  const std::string planId = decode::idText(app, "container_app_plan_id");
  // Returning here saves a call and keeps an empty id from matching a plan whose own id is empty.
  if (planId.empty()) return std::nullopt;
  auto plans = fetchPlans(client);
  if (!plans) return std::nullopt;
  for (const PlanInfo& plan : *plans) {
    // The raw record shows whether a numeric price was sent; without one the result is nothing,
    // not whatever priceHourly holds.
    const json* price = decode::member(plan.raw, "price_hourly");
    if (plan.id == planId && price != nullptr && price->is_number()) return plan.priceHourly;
  }
  return std::nullopt;
}

Reported<PlanInfo> selectPlan(Context& ctx, Client& client, const std::string& slug, PlanDefault fallback) {
  const Result<std::vector<PlanInfo>> fetched = fetchPlans(client);
  // Stopped with Ctrl-C: not a word.
  if (!fetched && fetched.error().kind == ErrorKind::Interrupted) return Outcome::Failed;
  if (!fetched || fetched->empty()) {
    printFailure(ctx, "Không lấy được danh sách gói.");
    // An empty list carries no error to translate, so it is a plain Failed.
    return fetched ? Outcome::Failed : failureOf(fetched.error());
  }
  const std::vector<PlanInfo>& plans = *fetched;

  // A given slug is settled without a prompt, and an unknown one fails instead of falling back to
  // the numbered list.
  if (!slug.empty()) {
    for (const auto& plan : plans) {
      if (plan.slug == slug) return plan;
    }
    printFailure(ctx, "Gói '" + slug + "' không tồn tại.");
    return Outcome::Failed;
  }

  printLine(ctx, Color::Bold, "  📦 Chọn gói (tất cả miễn phí " + std::to_string(kTrialDays) + " ngày):");
  ctx.print("\n");
  for (size_t i = 0; i < plans.size(); ++i) ctx.print(planRow(ctx, i + 1, plans[i]));
  const std::string range = "[1-" + std::to_string(plans.size()) + "]";
  if (fallback == PlanDefault::First) {
    ctx.print("\n  Chọn gói " + range + " (mặc định 1): ");
    // Index 0 exists because an empty list has already returned above.
    return plans[chosenIndex(ctx, plans.size()).value_or(0)];
  }
  ctx.print("\n  Chọn gói " + range + ": ");
  auto chosen = chosenIndex(ctx, plans.size());
  if (!chosen) {
    ctx.print("\n");
    printLine(ctx, Color::Yellow, "  ⚠ Chưa chọn gói hợp lệ — không thay đổi gì.");
    return Outcome::Declined;
  }
  return plans[*chosen];
}

}  // namespace kest
