// Waiting for a deploy: polls the app until it runs, fails or takes too long, then prints
// where the running app lives.
#pragma once
#include <optional>
#include <string>
#include <vector>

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
  // A deploy that did not end running: the app's last log lines as the service sent them
  // (unsanitised); nothing when it ran or the logs could not be read.
  std::optional<std::vector<std::string>> logs;
};

// How many log lines a failed deploy shows.
inline constexpr int kFailureLogLines = 30;

// Polls the app on ctx.clock: the first look after 1 second, then after 2 and 3 more, then
// every 5 seconds, the last wait cut short so that the last look is at 120 seconds (a quick
// deploy is seen within a second or two). `slug` appears only in the failure lines. The
// success block is printed unless the command gives a JSON document; a deploy that failed or
// timed out reads the app's last kFailureLogLines log lines and, outside JSON mode, prints
// them with the next steps.
DeployEnd waitForDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug);

// The JSON document of a watched deploy, for deploy and push: the app as it ended, `url`, and
// `logs` when the deploy did not end running and the logs were read.
nlohmann::json deployEndDocument(const DeployEnd& end);

// The app read once more: a fresh reply's members replace the ones passed in (the raw record
// too); the app passed in when the call fails.
ContainerApp refreshedApp(Client& client, const ContainerApp& app);

// Where the app answers: its external URL, else the address its slug gives; empty without both.
std::string appURL(const ContainerApp& app);

// Fetches the app once more (refreshedApp) and prints the success block: URL, dashboard and
// next steps.
void printSuccess(Context& ctx, Client& client, const ContainerApp& app);

}  // namespace kest
