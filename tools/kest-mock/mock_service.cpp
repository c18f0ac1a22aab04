/*
 * Turns one request into one reply: the path is split into segments and matched against a constant
 * route table, the bearer token is checked, the body is parsed, and the chosen handler runs on the
 * shared state. All of that happens under one mutex; longer work that a handler leaves in the
 * reply's `finish` runs after the lock is released. The terminal endpoint shares the mutex, token
 * check and state through two calls, one that admits a connection by spending its grant and one
 * that tells whether the app still runs. Apps have no timer here: these paths call the runtime's
 * `advance` with the current time before they judge an app.
 */
#include "mock_service.h"

#include <array>
#include <string_view>

#include "mock_handlers.h"
#include "util/parse_int.h"

namespace kest::mock {
namespace {

struct Route {
  const char* method;
  std::array<const char*, 3> segments;  // "{id}" matches one app id; nullptr ends the pattern
  Handler handler;
  bool needsToken;
};

// Fixed routes come before "{id}" so "ai-analyze" is never read as an app id.
constexpr Route kRoutes[] = {
    {"POST", {"login"}, login, false},
    {"GET", {"user"}, getUser, true},
    {"GET", {"container-app-plans"}, listPlans, false},
    {"POST", {"payments", "sepay", "create"}, createPayment, true},
    {"POST", {"container-apps", "ai-analyze"}, analyzeProject, true},
    {"POST", {"container-apps", "ai-chat"}, aiChat, true},
    {"GET", {"container-apps"}, listApps, true},
    {"POST", {"container-apps"}, createApp, true},
    {"GET", {"container-apps", "{id}"}, showApp, true},
    {"PUT", {"container-apps", "{id}"}, updateApp, true},
    {"DELETE", {"container-apps", "{id}"}, deleteApp, true},
    {"POST", {"container-apps", "{id}", "start"}, startApp, true},
    {"POST", {"container-apps", "{id}", "stop"}, stopApp, true},
    {"POST", {"container-apps", "{id}", "restart"}, restartApp, true},
    {"POST", {"container-apps", "{id}", "scale"}, scaleApp, true},
    {"POST", {"container-apps", "{id}", "deploy"}, redeployApp, true},
    {"PUT", {"container-apps", "{id}", "env-vars"}, putEnvVars, true},
    {"GET", {"container-apps", "{id}", "logs"}, appLogs, true},
    {"GET", {"container-apps", "{id}", "metrics"}, appMetrics, true},
    {"POST", {"container-apps", "{id}", "terminal"}, openTerminal, true},
    {"GET", {"container-apps", "{id}", "ssl-status"}, sslStatus, true},
    {"POST", {"container-apps", "{id}", "renew-ssl"}, renewSsl, true},
    {"GET", {"container-apps", "{id}", "billing"}, appBilling, true},
};

// Empty pieces are kept: "container-apps/" gives {"container-apps", ""}, which has two segments
// and so does not match the list route, and `matches` refuses the empty one as an id.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// Matches the segments against a route's pattern; fills `id` from "{id}".
bool matches(const Route& route, const std::vector<std::string>& segments, std::string& id) {
  // A three-segment pattern has no null to end it, so the array's size bounds the scan as well;
  // {"container-apps", "{id}"} gives 2.
  size_t length = 0;
  while (length < route.segments.size() && route.segments[length]) ++length;
  if (segments.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    std::string_view pattern = route.segments[i];
    if (pattern == "{id}") {
      if (segments[i].empty()) return false;
      id = segments[i];
    } else if (pattern != segments[i]) {
      return false;
    }
  }
  return true;
}

// The scheme is compared without regard to case, the token exactly. The length check demands at
// least one character after "bearer " and keeps the loop's index inside the header.
bool hasToken(const std::string& header, const std::string& token) {
  constexpr std::string_view kScheme = "bearer ";
  if (header.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return false;
  }
  return header.substr(kScheme.size()) == token;
}

}  // namespace

// Returns nullptr with `refusal` filled for an unknown id (404) or another account's app (403).
// Only an app that passes both checks is advanced, so the handler sees it as of `now`. The pointer
// leads into the state's vector of apps and is invalid once that vector reallocates.
App* Call::app(MockReply& refusal) {
  App* found = state.findApp(appId);
  if (!found) {
    refusal = failure(404, "App not found.");
    return nullptr;
  }
  if (!found->owner.empty()) {
    refusal = failure(403, "This action is unauthorized.");
    return nullptr;
  }
  runtime.advance(*found, state, now);
  return found;
}

// The state keeps a reference to the options it is given, so it gets the member, not the parameter
// that was just moved from. `options_` is declared before `state_` and therefore exists first and
// is destroyed later.
MockService::MockService(MockOptions options, Clock clock, std::unique_ptr<AppRuntime> runtime)
    : options_(std::move(options)),
      clock_(std::move(clock)),
      runtime_(runtime ? std::move(runtime) : makeSimulatedRuntime()),
      state_(options_) {}

MockService::~MockService() { shutdown(); }

// The destructor calls this too, so after an explicit call the runtime's own shutdown runs a
// second time. No lock is taken.
void MockService::shutdown() { runtime_->shutdown(); }

MockReply MockService::handle(const MockRequest& request) {
  MockReply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      reply = dispatch(request);
    } catch (const std::exception& e) {
      return failure(500, std::string("Internal error: ") + e.what());
    }
  }
  // The function is moved out and the member cleared before the call, because `finish` receives
  // the very reply that held it and may replace that reply while it is still running.
  if (reply.finish) {
    auto finish = std::move(reply.finish);
    reply.finish = nullptr;
    try {
      finish(reply);
    } catch (const std::exception& e) {
      return failure(500, std::string("Internal error: ") + e.what());
    }
  }
  return reply;
}

MockReply MockService::dispatch(const MockRequest& request) {
  std::string_view path = request.path;
  std::string_view prefix = kApiPrefix;
  // The prefix needs a slash and at least one more character after it: "/api", "/api/" and
  // "/apix/user" all give 404.
  if (!path.starts_with(prefix) || path.size() <= prefix.size() + 1 || path[prefix.size()] != '/') {
    return failure(404, "Not found.");
  }
  std::vector<std::string> segments = splitPath(path.substr(prefix.size() + 1));

  const Route* route = nullptr;
  bool pathKnown = false;
  std::string id;
  for (const Route& candidate : kRoutes) {
    // `matches` can fill the id and still fail on a later segment, so each candidate gets a fresh
    // string.
    std::string candidateId;
    if (!matches(candidate, segments, candidateId)) continue;
    pathKnown = true;
    // A path that fits with the wrong method does not end the search, since a later row may have
    // the same path: POST container-apps passes the GET row first. If no row has the method, the
    // reply is 405 instead of 404.
    if (request.method == candidate.method) {
      route = &candidate;
      id = candidateId;
      break;
    }
  }
  if (!route) return pathKnown ? failure(405, "Method not allowed.") : failure(404, "Not found.");
  if (route->needsToken && !hasToken(request.header("Authorization"), state_.token))
    return failure(401, "Unauthenticated.");

  // Parsed after the token check, so a caller without a token gets 401 even when the body is
  // malformed too.
  std::optional<Json> body = parseObjectBody(request.body);
  if (!body) return failure(422, "The request body must be a JSON object.");
  Call call{state_, *runtime_, request, clock_(), id, std::move(*body)};
  return route->handler(call);
}

TerminalAdmission MockService::admitTerminal(const std::string& appId, const std::string& session,
                                             const std::string& authorization, const std::string& term) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasToken(authorization, state_.token)) return {401, "Unauthenticated."};
  // Text that does not parse falls back to 0, which lies below the initial value of
  // `nextTerminalSession`, 1.
  auto grant = state_.terminalGrants.find(parseInt<int>(session).value_or(0));
  TimePoint now = clock_();
  // A grant is still good at the exact moment of `expiresAt`. One asked for under the wrong app is
  // refused but not spent.
  if (grant == state_.terminalGrants.end() || grant->second.appId != appId || grant->second.expiresAt < now) {
    return {404, "Terminal session not found."};
  }
  state_.terminalGrants.erase(grant);  // each session number opens one connection
  // The grant is already spent here, so a refusal below also costs the client its session number.
  App* app = state_.findApp(appId);
  if (!app || !app->owner.empty()) return {404, "App not found."};
  runtime_->advance(*app, state_, now);
  if (!hasPods(*app)) return {409, "The app is not running."};
  TerminalAdmission admitted;
  admitted.workDir = app->workDir;
  if (app->envVars) admitted.env = *app->envVars;
  admitted.launch = runtime_->terminalLaunch(*app, term);
  return admitted;
}

// Terminal sessions poll this, and each poll also advances the app, which can finish a deploy or
// write log lines. During a rolling redeploy the answer stays true, so open sessions survive it.
bool MockService::terminalAppRunning(const std::string& appId) {
  std::lock_guard<std::mutex> lock(mutex_);
  App* app = state_.findApp(appId);
  if (!app) return false;
  runtime_->advance(*app, state_, clock_());
  return hasPods(*app);
}

}  // namespace kest::mock
