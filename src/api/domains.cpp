/*
 * Builds the app's path with appPath, sends one request through the client, and leaves it to
 * changeOf or dataOf to turn the reply into a value or an error.
 */
#include "api/domains.h"

#include <string>

#include "api/reply_data.h"

namespace kest {

Result<AppChange> setCustomDomain(Client& client, std::string_view appId, const nlohmann::json& domain) {
  return changeOf(client.put(appPath(appId), nlohmann::json{{"custom_domain", domain}}));
}

Result<nlohmann::json> fetchSSLStatus(Client& client, std::string_view appId) {
  return dataOf(client.get(appPath(appId) + "/ssl-status"), DataShape::Object);
}

Result<AppChange> renewSSL(Client& client, std::string_view appId) {
  return changeOf(client.post(appPath(appId) + "/renew-ssl"));
}

}  // namespace kest
