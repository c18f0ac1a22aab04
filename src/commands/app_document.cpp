#include "commands/app_document.h"

#include "api/records.h"
#include "console/document.h"
#include "console/report_error.h"
#include "util/json_decode.h"

namespace kest {
namespace {

// Whether a reply's data is the record of this app, rather than an empty body, a message or a
// record of something else (a job, a status).
bool isAppRecord(const nlohmann::json& data, const std::string& appId) {
  if (!data.is_object() || decode::member(data, "id") == nullptr) return false;
  auto app = decodeContainerApp(data);
  return app && app->id == appId;
}

}  // namespace

Reported<nlohmann::json> readAppRecord(Context& ctx, Client& client, const std::string& appId) {
  auto data = fetchAppRecord(client, appId, DataShape::Object);
  if (!data) return reportError(ctx, data.error());
  return std::move(*data);
}

Reported<nlohmann::json> appAfterChange(Context& ctx, Client& client, const std::string& appId,
                                        const AppChange& change) {
  if (isAppRecord(change.data, appId)) return change.data;
  return readAppRecord(ctx, client, appId);
}

Outcome printAppAfterChange(Context& ctx, Client& client, const std::string& appId, const AppChange& change) {
  auto record = appAfterChange(ctx, client, appId, change);
  if (!record) return record.outcome();
  printDocument(ctx, *record);
  return Outcome::Ok;
}

}  // namespace kest
