/*
 * A failed call's error is returned before the reply is dereferenced, so both functions touch its
 * data only on success.
 */
#include "api/reply_data.h"

#include <utility>

namespace kest {

Result<nlohmann::json> dataOf(Result<APIResponse> reply, DataShape shape) {
  if (!reply) return reply.error();
  return reply->takeData(shape);
}

Result<AppChange> changeOf(Result<APIResponse> reply) {
  if (!reply) return reply.error();
  if (reply->unreadable) return AppChange{};
  return AppChange{std::move(reply->data)};
}

}  // namespace kest
