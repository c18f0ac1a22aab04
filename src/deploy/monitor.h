// Waiting for a deploy: polls the app until it runs, fails or takes too long, then prints
// where the running app lives.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "api/records.h"

namespace kest {

struct Context;
class Client;

// One poll every 5 seconds (on ctx.clock), at most 24 polls. `slug` appears only in the
// failure line.
void waitForDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug);

// Fetches the app once more (a fresh reply's members replace the ones passed in) and prints
// the success block: URL, dashboard and next steps.
void printSuccess(Context& ctx, Client& client, const ContainerApp& app);

// `base` with every member present in `value` replacing its own; absent or null members and
// members of the wrong type leave the field as it was.
ContainerApp decodeContainerAppOver(ContainerApp base, const nlohmann::json& value);

}  // namespace kest
