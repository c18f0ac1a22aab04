// The emulated service: one state, the routing table and the token check, and the runtime that
// runs the apps. `handle` is safe to call from several threads (one lock around each request;
// work on a container engine that a reply waits for runs after it) and does no network I/O of
// its own, so tests call it directly and mock_server.cpp puts it behind HTTP.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "mock_options.h"
#include "mock_request.h"
#include "mock_runtime.h"
#include "mock_state.h"

namespace kest::mock {

// Whether a WebSocket connection may open a terminal session, and what the session needs.
struct TerminalAdmission {
  int status = 101;                        // 101: admitted; else the HTTP status of the refusal
  std::string message;                     // the refusal's message
  std::string workDir;                     // the app's working directory (empty: none)
  std::map<std::string, std::string> env;  // the app's environment variables
  SessionLaunch launch;                    // what the session runs
};

class MockService {
 public:
  using Clock = std::function<TimePoint()>;

  // Without a runtime the apps are simulated.
  explicit MockService(
      MockOptions options, Clock clock = [] { return std::chrono::system_clock::now(); },
      std::unique_ptr<AppRuntime> runtime = nullptr);
  ~MockService();
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  MockReply handle(const MockRequest& request);
  const MockOptions& options() const { return options_; }

  // A terminal connection for the app `appId` with the session number `session` and the
  // Authorization header `authorization`: the token must be the account's, the session one
  // that POST .../terminal handed out for that app and not yet used or expired, and the app
  // running. `term` is the client's terminal type, already made safe.
  TerminalAdmission admitTerminal(const std::string& appId, const std::string& session,
                                  const std::string& authorization, const std::string& term = "xterm");
  // Whether the app still exists and runs (a session ends when it stops or is destroyed).
  bool terminalAppRunning(const std::string& appId);
  // Removes what the runtime made (containers, images); at exit, after the listeners stopped.
  void shutdown();

 private:
  MockReply dispatch(const MockRequest& request);

  const MockOptions options_;
  Clock clock_;
  std::unique_ptr<AppRuntime> runtime_;
  std::mutex mutex_;
  State state_;
};

// Every route lives under this prefix: the client's api_endpoint is http://127.0.0.1:PORT/api.
inline constexpr const char* kApiPrefix = "/api";

}  // namespace kest::mock
