#include "api/plans.h"

#include <utility>

#include "api/reply_data.h"
#include "console/sanitize.h"
#include "util/json_decode.h"

namespace kest {

Result<std::vector<PlanInfo>> decodePlanInfos(const nlohmann::json& value) {
  std::vector<PlanInfo> plans;
  if (!value.is_array()) return plans;
  decode::Reader read;
  for (const auto& item : value) {
    if (!item.is_object()) continue;
    PlanInfo plan;
    plan.raw = item;
    // The id goes back to the service as it came; slug and name are only shown and compared.
    plan.id = decode::idText(item, "id");
    plan.slug = sanitizeText(read.text(item, "slug"));
    plan.name = sanitizeText(read.text(item, "name"));
    plan.cpu = read.integer(item, "cpu");
    plan.memory = read.integer(item, "memory");
    plan.storage = read.integer(item, "storage");
    plan.priceHourly = read.number(item, "price_hourly");
    plans.push_back(std::move(plan));
  }
  return read.result(std::move(plans));
}

Result<nlohmann::json> fetchPlanList(Client& client) {
  return dataOf(client.get("/container-app-plans"), DataShape::List);
}

}  // namespace kest
