// What the endpoint functions of api/ make of a reply: its data in the shape they read, or the
// data of a change, which went through whatever the body says.
#pragma once
#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "core/result.h"

namespace kest {

// The call's error, or its data checked against `shape` and moved out.
Result<nlohmann::json> dataOf(Result<APIResponse> reply, DataShape shape);

// The call's error, or its data as sent; null for a body that is no JSON.
Result<AppChange> changeOf(Result<APIResponse> reply);

}  // namespace kest
