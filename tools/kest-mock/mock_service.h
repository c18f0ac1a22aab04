// The emulated service: one state, the routing table and the token check. `handle` is safe to
// call from several threads (one lock around each request) and does no network I/O, so tests
// call it directly and mock_server.cpp puts it behind HTTP.
#pragma once
#include <functional>
#include <map>
#include <mutex>

#include "mock_options.h"
#include "mock_request.h"
#include "mock_state.h"

namespace kest::mock {

// Whether a WebSocket connection may open a terminal session, and what the session needs.
struct TerminalAdmission {
  int status = 101;                        // 101: admitted; else the HTTP status of the refusal
  std::string message;                     // the refusal's message
  std::string workDir;                     // where the shell starts
  std::map<std::string, std::string> env;  // the app's environment variables
};

class MockService {
 public:
  using Clock = std::function<TimePoint()>;

  explicit MockService(
      MockOptions options, Clock clock = [] { return std::chrono::system_clock::now(); });
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  MockReply handle(const MockRequest& request);
  const MockOptions& options() const { return options_; }

  // A terminal connection for the app `appId` with the session number `session` and the
  // Authorization header `authorization`: the token must be the account's, the session one
  // that POST .../terminal handed out for that app and not yet used or expired, and the app
  // running.
  TerminalAdmission admitTerminal(const std::string& appId, const std::string& session,
                                  const std::string& authorization);
  // Whether the app still exists and runs (a session ends when it stops or is destroyed).
  bool terminalAppRunning(const std::string& appId);

 private:
  MockReply dispatch(const MockRequest& request);

  const MockOptions options_;
  Clock clock_;
  std::mutex mutex_;
  State state_;
};

// Every route lives under this prefix: the client's api_endpoint is http://127.0.0.1:PORT/api.
inline constexpr const char* kApiPrefix = "/api";

}  // namespace kest::mock
