// The service's plans and the choice of one for a new app or a plan change.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/outcome.h"

namespace kest {

struct Context;
class Client;

struct PlanInfo {
  std::string id;
  std::string slug;
  std::string name;
  long long cpu = 0;     // thousandths of a vCPU
  long long memory = 0;  // megabytes
  long long storage = 0;
  double priceHourly = 0;  // dong per hour
  nlohmann::json raw;      // the plan as the service sent it (--output json)
};

// A value that is not a list reads as an empty list; entries that are no object are skipped. A
// member of the wrong type is an "invalid response: …" error naming it (an id may be a number).
Result<std::vector<PlanInfo>> decodePlanInfos(const nlohmann::json& value);

// GET /container-app-plans: the plans, or the outcome of a call that failed (an unreadable
// reply reads as no plans).
Reported<std::vector<PlanInfo>> fetchPlans(Client& client);

// The hourly price of one replica of an app's plan: the app record's plan.price_hourly, else
// the price of the plan that its container_app_plan_id names in the plans list. Nothing when
// neither gives one (the list's call failing included).
std::optional<double> appPlanPrice(Client& client, const nlohmann::json& app);

// What an answer to the numbered list that names no plan (a wrong number, an empty line, the
// end of input) means: the first plan, a new app's default, or no plan at all, so that moving
// an existing app to another plan is only ever chosen, never defaulted.
enum class PlanDefault { First, None };

// The plan whose slug equals `slug` exactly, or (with an empty slug) the one the user picks
// from a numbered list. Otherwise it has printed why: the list could not be had (Failed, or
// NotLoggedIn when the service refused the token), no such slug (Failed), or with
// PlanDefault::None an answer that names no plan (Declined).
Reported<PlanInfo> selectPlan(Context& ctx, Client& client, const std::string& slug, PlanDefault fallback);

}  // namespace kest
