#include "commands/cost_line.h"

#include <algorithm>
#include <chrono>

#include "api/client.h"
#include "api/plans.h"
#include "commands/account.h"
#include "console/color.h"
#include "console/format.h"
#include "core/context.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

constexpr double kHoursPerMonth = 24 * 30;
// Below this many hours of balance the line is followed by a warning to top up.
constexpr double kLowBalanceHours = 72;

// The balance GET /user gives; nothing when the call fails or the reply has no number there
// (a missing balance is not a balance of zero).
std::optional<double> readBalance(Client& client) {
  auto account = fetchAccount(client);
  if (!account) return std::nullopt;
  const json* details = decode::member(account->raw, "account");
  const json* balance = details == nullptr ? nullptr : decode::member(*details, "balance");
  if (balance == nullptr || !balance->is_number()) return std::nullopt;
  return account->balance;
}

// "≈ 2 ngày 0 giờ", or "< 1 phút" for less than a whole minute.
std::string approxDuration(long long minutes) {
  return minutes < 1 ? std::string("< 1 phút") : "≈ " + durationText(minutes);
}

}  // namespace

std::string newAppTrial() { return std::to_string(kTrialDays) + " ngày miễn phí"; }

std::string durationText(long long minutes) {
  constexpr long long kHour = 60;
  constexpr long long kDay = 24 * kHour;
  if (minutes >= kDay)
    return std::to_string(minutes / kDay) + " ngày " + std::to_string(minutes % kDay / kHour) + " giờ";
  if (minutes >= kHour)
    return std::to_string(minutes / kHour) + " giờ " + std::to_string(minutes % kHour) + " phút";
  return std::to_string(std::max(minutes, 0LL)) + " phút";
}

std::string trialLeft(const Context& ctx, const json& app) {
  if (!decode::boolean(app, "is_in_trial")) return {};
  const auto ends = decode::timePoint(app, "trial_ends_at");
  const auto now = ctx.clock.now();
  if (!ends || *ends <= now) return "đang dùng thử miễn phí";
  const long long minutes = std::chrono::duration_cast<std::chrono::minutes>(*ends - now).count();
  if (minutes < 1) return "còn < 1 phút miễn phí";
  return "còn " + durationText(minutes) + " miễn phí";
}

void printCost(Context& ctx, Client& client, const CostPlan& cost) {
  const long long replicas = std::max(cost.replicas, 1LL);
  const double hourly = cost.priceHourly * static_cast<double>(replicas);
  std::string line = "  💰 Chi phí:  ";
  if (!cost.freeFirst.empty()) line += cost.freeFirst + ", sau đó ";
  line += formatVND(cost.priceHourly) + "/giờ × " + std::to_string(replicas);
  if (replicas > 1) line += " = " + formatVND(hourly) + "/giờ";
  line += " · ≈ " + formatVND(hourly * kHoursPerMonth) + "/30 ngày\n";

  const std::optional<double> balance = readBalance(client);
  if (!balance) {
    ctx.print(line);
    return;
  }
  line += "  💳 Số dư:    " + formatVND(*balance);
  // A free plan spends nothing: the balance alone.
  if (!(hourly > 0)) {
    ctx.print(line + "\n");
    return;
  }
  if (*balance <= 0) {
    ctx.print(line + " · đã hết\n");
    printLine(ctx, Color::Yellow, "  ⚠ Số dư đã hết. Nạp thêm: kest-container topup");
    return;
  }
  const double hours = *balance / hourly;
  // Whole minutes (the conversion drops the fraction of a positive count), capped far beyond
  // any display so that an absurd balance cannot overflow.
  const auto minutes = static_cast<long long>(std::min(hours * 60, 1e12));
  line += " · đủ " + approxDuration(minutes);
  // The balance is spent only once the free time is over.
  if (!cost.freeFirst.empty()) line += " sau thời gian miễn phí";
  ctx.print(line + "\n");
  if (hours < kLowBalanceHours)
    printLine(ctx, Color::Yellow,
              "  ⚠ Số dư chỉ đủ " + approxDuration(minutes) + ". Nạp thêm: kest-container topup");
}

}  // namespace kest
