// Waiting for a deploy: polls the app until it runs, fails or takes too long, then prints
// where the running app lives.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "api/records.h"
#include "core/outcome.h"

namespace kest {

struct Context;
class Client;

// How a watched deploy ended.
struct DeployEnd {
  Outcome outcome = Outcome::Ok;  // Ok: running; Failed: a failed state or still not running
  // The app as last read (its raw record is the service's); with no readable poll, only the id.
  ContainerApp app;
};

// One poll every 5 seconds (on ctx.clock), at most 24 polls. `slug` appears only in the
// failure line. The success block is printed unless the command gives a JSON document.
DeployEnd waitForDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug);

// The app read once more: a fresh reply's members replace the ones passed in (the raw record
// too); the app passed in when the call fails.
ContainerApp refreshedApp(Client& client, const ContainerApp& app);

// Where the app answers: its external URL, else the address its slug gives; empty without both.
std::string appURL(const ContainerApp& app);

// Fetches the app once more (refreshedApp) and prints the success block: URL, dashboard and
// next steps.
void printSuccess(Context& ctx, Client& client, const ContainerApp& app);

// `base` with every member present in `value` replacing its own; absent or null members and
// members of the wrong type leave the field as it was. The raw record takes every member of
// `value`.
ContainerApp decodeContainerAppOver(ContainerApp base, const nlohmann::json& value);

}  // namespace kest
