// Waiting for a deploy: polls the app until it runs, fails or takes too long, and says how it
// ended. It prints nothing; the command shows the progress and the end in its own words.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/records.h"
#include "core/outcome.h"

namespace kest {

struct Context;
class Client;

enum class DeployResult {
  Running,      // the app runs
  Failed,       // the service said failed or error
  TimedOut,     // still not running when the wait was over
  Interrupted,  // the wait was stopped (Ctrl-C in the interactive shell)
};

// How a watched deploy ended.
struct DeployEnd {
  DeployResult result = DeployResult::Running;
  // The app as last read (its raw record is the service's; read once more when it runs); with
  // no readable poll, only the id.
  ContainerApp app;
  // A deploy that did not end running: the app's last log lines as the service sent them
  // (unsanitised); nothing when it ran or the logs could not be read.
  std::optional<std::vector<std::string>> logs;

  // Ok when it runs, Failed otherwise.
  Outcome outcome() const { return result == DeployResult::Running ? Outcome::Ok : Outcome::Failed; }
};

// How long a deploy is waited for unless the command is told otherwise (--wait-timeout).
inline constexpr std::chrono::milliseconds kDefaultDeployWait{120'000};

// How many log lines a failed deploy reads.
inline constexpr int kFailureLogLines = 30;

// Called after each look at a state that is neither running nor failed: the state as the
// service wrote it (empty when it could not be read) and the seconds waited so far.
using DeployProgress = std::function<void(const std::string& state, int elapsedSeconds)>;

// Polls the app on ctx.clock: every 0.1 seconds in the first second, at 2, 4 and 6 seconds,
// then every 5 seconds, the last wait cut short so that the last look is at `limit` (a quick
// deploy is seen at once; a positive limit is expected). A failed poll is a look that saw nothing, except one
// stopped by Ctrl-C, which ends the wait at once. A deploy that failed or timed out reads the
// app's last kFailureLogLines log lines.
DeployEnd waitForDeploy(Context& ctx, Client& client, const std::string& appID,
                        const DeployProgress& progress, std::chrono::milliseconds limit = kDefaultDeployWait);

// The JSON document of a watched deploy, for deploy and push: the app as it ended, `url`, and
// `logs` when the deploy did not end running and the logs were read.
nlohmann::json deployEndDocument(const DeployEnd& end);

// The app read once more: a fresh reply's members replace the ones passed in (the raw record
// too); the app passed in when the call fails.
ContainerApp refreshedApp(Client& client, const ContainerApp& app);

// Where the app answers: its external URL, else the address its slug gives; empty without both.
std::string appURL(const ContainerApp& app);

}  // namespace kest
