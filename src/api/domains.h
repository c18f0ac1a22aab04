// An app's own domain and its TLS certificate.
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "core/result.h"

namespace kest {

// PUT /container-apps/<id> with custom_domain: a text to set it, null to remove it.
Result<AppChange> setCustomDomain(Client& client, std::string_view appId, const nlohmann::json& domain);

// GET /container-apps/<id>/ssl-status: the certificate's state, an object as sent.
Result<nlohmann::json> fetchSSLStatus(Client& client, std::string_view appId);
// POST /container-apps/<id>/renew-ssl: a renewal asked for.
Result<AppChange> renewSSL(Client& client, std::string_view appId);

}  // namespace kest
