// What an app will cost, shown before deploy, scale and upgrade ask the service for the change:
// the hourly price times the replicas, an estimate for 30 days, and how long the balance lasts.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kest {

struct Context;
class Client;

struct CostPlan {
  double priceHourly = 0;  // one replica, in dong
  long long replicas = 1;
  // The free time before billing starts, as the line names it; empty: billed from the start.
  std::string freeFirst;
};

// The free time of a new app: "7 ngày miễn phí" (kTrialDays).
std::string newAppTrial();

// The free time an app in its trial has left, from its record (is_in_trial, trial_ends_at) and
// ctx.clock: "còn 2 ngày 5 giờ miễn phí", or "đang dùng thử miễn phí" when the end cannot be
// read or has passed; empty for an app not in its trial.
std::string trialLeft(const Context& ctx, const nlohmann::json& app);

// "N ngày M giờ" from a day on, "N giờ M phút" from an hour on, else "N phút"; whole minutes.
std::string durationText(long long minutes);

// Prints the cost: one line with the price (and the free time first), then one line with the
// balance (GET /user) and how long it lasts at that price, and a yellow warning when that is
// under 72 hours. A balance that cannot be read leaves out its line and the warning; nothing
// here ever stops the command.
void printCost(Context& ctx, Client& client, const CostPlan& cost);

}  // namespace kest
