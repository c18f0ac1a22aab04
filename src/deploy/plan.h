// The service's plans and the choice of one for a new app or a plan change.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

PlanInfo decodePlanInfo(const nlohmann::json& value);
// A value that is not a list reads as an empty list; entries that are no object are skipped.
std::vector<PlanInfo> decodePlanInfos(const nlohmann::json& value);

// The plan whose slug equals `slug` exactly, or (with an empty slug) the one the user picks
// from a numbered list. Nothing after printing why (no plans, or no such slug).
std::optional<PlanInfo> selectPlan(Context& ctx, Client& client, const std::string& slug);

}  // namespace kest
