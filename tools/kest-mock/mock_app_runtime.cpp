// Looking into an app: its logs, metrics, terminal session and certificate.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "mock_handlers.h"
#include "mock_runtime.h"
#include "mock_views.h"
#include "util/parse_int.h"

namespace kest::mock {
namespace {

// Lets a client look into one app: its log lines, load figures, a terminal session and the
// certificate. Each handler first gets the app through call.app and, when that yields null,
// returns the refusal it was given to fill. Logs come from the lines stored with the app, while
// the metrics are computed from the app's age and its plan's limits, so nothing is measured.
// openTerminal records a grant in the shared state under a session number and puts the same number
// into the address it returns.
constexpr int kDefaultLogLines = 100;
// Inclusive, and the refusal text is formatted from it, so limit and message stay in step.
constexpr int kMaxLogLines = 1000;

// "-12", "300": an optional sign and digits only.
std::optional<long long> parseInteger(const std::string& text) {
  if (text.size() > 18) return std::nullopt;
  return parseInt<long long>(text);
}

// The address clients reached us at, for links back to the emulator.
std::string requestHost(const MockRequest& request) {
  std::string host = request.header("Host");
  // The header is the client's own text and ends up in the returned address, so only characters of
  // host names, IP addresses and ports pass: [::1]:8080 does, a text with a slash or blank does
  // not. An empty header also gets the fallback.
  bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
  });
  return plain ? host : "127.0.0.1";
}

}  // namespace

MockReply appLogs(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  long long lines = kDefaultLogLines;
  if (call.request.hasQuery("lines")) {
    auto parsed = parseInteger(call.request.queryValue("lines"));
    if (!parsed) return invalid("lines", "The lines field must be an integer.");
    if (*parsed < 1) return invalid("lines", "The lines field must be at least 1.");
    if (*parsed > kMaxLogLines) {
      return invalid("lines", fmt::format("The lines field must not be greater than {}.", kMaxLogLines));
    }
    lines = *parsed;
  }
  MockReply reply;
  call.runtime.logs(*app, static_cast<size_t>(lines), reply);
  return reply;
}

MockReply appMetrics(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  MockReply reply;
  call.runtime.metrics(*app, call.state, call.now, reply);
  return reply;
}

MockReply openTerminal(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (!hasPods(*app)) return failure(422, "The app is not running.");
  int session = call.state.nextTerminalSession++;
  const auto expires = call.now + std::chrono::minutes(15);
  call.state.terminalGrants[session] = {app->id, expires};
  // Without a terminal endpoint the address points back at the HTTP listener, which serves no
  // WebSocket.
  const std::string& endpoint = call.state.options.terminalAddress;
  std::string url =
      fmt::format("{}/api/container-apps/{}/terminal/ws?session={}",
                  endpoint.empty() ? "ws://" + requestHost(call.request) : endpoint, app->id, session);
  return success({{"pod", call.runtime.terminalPod(*app)},
                  {"ws_url", url},
                  {"session", std::to_string(session)},
                  {"expires_at", isoTime(expires)}},
                 "Terminal session created.");
}

MockReply sslStatus(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  return success(sslJson(*app, call.state, call.now));
}

MockReply renewSsl(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  // Set before sslJson builds the reply, so that the view already reflects the new request.
  app->sslRequestedAt = call.now;
  appendLog(*app, call.now, "Requesting a new certificate for " + appHost(*app, call.state));
  return success(sslJson(*app, call.state, call.now), "Certificate renewal started.");
}

}  // namespace kest::mock
