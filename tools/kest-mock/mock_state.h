// The emulator's memory: the demo user, the plans, the apps and the top-up orders, and the
// time-driven changes of an app (deploying -> running, log lines, billed hours, certificates).
// Time only moves through the `now` passed in, so tests can drive it with a fake clock.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mock_options.h"

namespace kest::mock {

using TimePoint = std::chrono::system_clock::time_point;

struct Plan {
  std::string id;
  std::string slug;
  std::string name;
  int cpu = 0;             // millicores
  int memory = 0;          // MB
  int storage = 0;         // MB
  double priceHourly = 0;  // dong
};

// A stretch of time an app was billed at one rate; open while `end` is empty.
struct BillingSegment {
  TimePoint start;
  std::optional<TimePoint> end;
  std::string planName;
  double rate = 0;
};

struct BillingPeriod {
  TimePoint start;
  TimePoint end;
  double rate = 0;
  double amount = 0;
  std::string planName;
};

// One line of an app's log, with the time it was written (printed to the second).
struct LogLine {
  TimePoint at;
  std::string text;
};

struct App {
  std::string id;
  std::string owner;  // empty: the demo user; anything else: another account
  std::string name;
  std::string slug;
  std::string state;  // "deploying", "running", "stopped", "failed"
  std::string image;
  std::string imageTag;
  std::string sourceType;
  std::string billingCycle;
  int port = 8080;
  int replicas = 1;
  std::string planId;
  std::optional<std::map<std::string, std::string>> envVars;  // empty: null
  std::optional<std::string> customDomain;
  TimePoint createdAt;
  TimePoint updatedAt;
  TimePoint deployStartedAt;
  bool rolling = false;  // a redeploy of a running app: the old pods serve until it is done
  std::optional<TimePoint> sslRequestedAt;  // set while a certificate is (being) issued
  std::vector<LogLine> logs;
  TimePoint logsUntil;  // access-log lines are written up to this time
  std::uint64_t logLinesWritten = 0;
  std::vector<BillingSegment> billing;
  std::string workDir;  // the terminal sessions' working directory; empty: none of its own
  // Run on a container engine: the loopback port it is published on (0: a simulated app, served
  // at its domain) and the container that serves it now (empty: none).
  int hostPort = 0;
  std::string container;
  std::string containerName;
};

// A terminal session the POST handed out: good once, for its app, until it expires.
struct TerminalGrant {
  std::string appId;
  TimePoint expiresAt;
};

struct Payment {
  std::string id;
  std::string transferContent;
  std::int64_t amount = 0;
  TimePoint creditAt;
  bool credited = false;
};

struct State {
  explicit State(const MockOptions& options);

  const MockOptions& options;
  std::string userName;
  std::string email;
  std::string password;
  std::string token;
  std::int64_t balance = 0;
  std::vector<Plan> plans;
  std::vector<App> apps;  // in order of creation
  std::vector<Payment> payments;
  int nextAppNumber = 1001;
  int nextPaymentNumber = 1;
  int nextTerminalSession = 1;
  std::map<int, TerminalGrant> terminalGrants;
  int aiAnswersLeft = -1;

  const Plan* findPlan(const std::string& id) const;
  App* findApp(const std::string& id);
  App* findAppByName(const std::string& name);
  std::string uniqueSlug(const std::string& name) const;
  std::string newAppId();

  // Credits top-up orders whose transfer has "arrived".
  void settlePayments(TimePoint now);
};

// The id of an app that belongs to another account (every call on it is refused with 403).
inline constexpr const char* kForeignAppId = "app-foreign";

// Lowercase letters, digits and single hyphens, at most 40 characters; "app" when nothing is left.
std::string slugify(const std::string& name);

// ISO 8601 in UTC with seconds: "2025-01-05T08:30:00Z".
std::string isoTime(TimePoint t);

// Moves an app along with time: finishes a deploy after the delay, writes log lines.
void advanceApp(App& app, const State& state, TimePoint now);

// Pods run (and can be measured or entered) while the app runs or rolls over to a new version.
bool hasPods(const App& app);

// Starts a (re)deploy now: "deploying" with a log line for it and one for the image's pull.
void beginDeploy(App& app, const State& state, TimePoint now, const std::string& reason);
// The part of a (re)deploy every runtime shares: "deploying" with the reason logged, billed.
void markDeploying(App& app, const State& state, TimePoint now, const std::string& reason);

// Opens or closes the app's billing at its current plan's rate.
void openBilling(App& app, const State& state, TimePoint now);
void closeBilling(App& app, TimePoint now);

struct BillingSummary {
  std::vector<BillingPeriod> periods;  // oldest first, at most the newest kMaxBillingPeriods
  double total = 0;                    // over all billed time, listed or not
};
inline constexpr size_t kMaxBillingPeriods = 500;

// The billed hours of an app; an hour in progress is charged pro rata. Period times advance by
// one hour per billed hour, whatever length --billing-hour-ms gives that hour in real time.
BillingSummary billingSummary(const App& app, const State& state, TimePoint now);

// The address the app is served at: its custom domain, else its slug under the app domain.
std::string appHost(const App& app, const State& state);

// The app's pod names, one per replica ("<slug>-<hash>-<n>").
std::vector<std::string> podNames(const App& app);

void appendLog(App& app, TimePoint at, const std::string& text);
// "TIME text", as the logs endpoint prints a line.
std::string logText(const LogLine& line);

}  // namespace kest::mock
