// The service's plans and the choice of one for a new app or a plan change.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/plans.h"
#include "core/outcome.h"

namespace kest {

struct Context;
class Client;

// The service's plans (fetchPlanList), or the error of a call that failed (an unreadable reply
// reads as no plans).
Result<std::vector<PlanInfo>> fetchPlans(Client& client);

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
// NotLoggedIn when the service refused the token; nothing printed when the call was stopped
// with Ctrl-C), no such slug (Failed), or with PlanDefault::None an answer that names no plan
// (Declined).
Reported<PlanInfo> selectPlan(Context& ctx, Client& client, const std::string& slug, PlanDefault fallback);

}  // namespace kest
