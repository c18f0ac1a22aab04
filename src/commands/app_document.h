// The app record a command's JSON document gives after the command changed the app.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "core/outcome.h"

namespace kest {

struct Context;

// The app as the service holds it after a change: the change's own reply when it carries the
// app (an object with this app's id), else the app read again with GET /container-apps/<id>.
// A failed read is printed (one red line) and its outcome returned.
Reported<nlohmann::json> appAfterChange(Context& ctx, Client& client, const std::string& appId,
                                        const AppChange& change);

// appAfterChange printed as the command's JSON document; a failed read's outcome otherwise.
Outcome printAppAfterChange(Context& ctx, Client& client, const std::string& appId, const AppChange& change);

// The same, read again without a reply to look at first.
Reported<nlohmann::json> readAppRecord(Context& ctx, Client& client, const std::string& appId);

}  // namespace kest
