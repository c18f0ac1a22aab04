// The service's plans.
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// Every new app runs this many days free, whatever its plan.
inline constexpr int kTrialDays = 7;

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

// GET /container-app-plans: the list as sent ("invalid response: …" when the data is no list).
Result<nlohmann::json> fetchPlanList(Client& client);

}  // namespace kest
