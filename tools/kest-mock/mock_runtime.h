// What runs the apps: the simulation (timings, made-up logs and load, a shell on this machine)
// or a container engine (mock_engine.h). The handlers keep the app's record in State and tell
// the runtime what happened; the runtime moves the app's state along and answers what only it
// knows: logs, load and what a terminal session runs.
//
// Every call comes with the state locked, so none of them waits on an engine: work a reply
// needs from one goes into the reply's `finish`, which runs after the lock is released.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "mock_request.h"
#include "mock_state.h"

namespace kest::mock {

// What a terminal session of an app runs.
struct SessionLaunch {
  std::vector<std::string> shell;        // the interactive shell, under a pseudo-terminal
  std::vector<std::string> command;      // the command is added as the last argument; on pipes
  std::vector<std::string> environment;  // NAME=value: the program's whole environment
  std::string cwd;                       // where it starts
};

class AppRuntime {
 public:
  virtual ~AppRuntime() = default;

  // How a deploy brings the app up: a fresh start from its image, or what ran it started
  // again (after a stop) or restarted.
  enum class Rollout { Replace, Start, Restart };

  // Puts the app into "deploying" (logging `reason`) and starts bringing it up.
  virtual void deploy(App& app, const State& state, TimePoint now, const std::string& reason,
                      Rollout rollout) = 0;
  // The handler has just marked the app "stopped".
  virtual void stop(const App& app) = 0;
  // The app is being deleted; `reply` is the handler's.
  virtual void destroy(const App& app, MockReply& reply) = 0;
  // Moves the app along to `now` with what runs it.
  virtual void advance(App& app, const State& state, TimePoint now) = 0;
  // The logs endpoint's reply: the last `lines` lines of the app.
  virtual void logs(const App& app, size_t lines, MockReply& reply) = 0;
  // The metrics endpoint's reply.
  virtual void metrics(const App& app, const State& state, TimePoint now, MockReply& reply) = 0;
  // The pod a terminal session of the app enters (the app has pods).
  virtual std::string terminalPod(const App& app) = 0;
  // What a terminal session of the app runs; `term` is a safe TERM value.
  virtual SessionLaunch terminalLaunch(const App& app, const std::string& term) = 0;
  // At the emulator's exit: removes whatever it made. Bounded.
  virtual void shutdown() {}
};

std::unique_ptr<AppRuntime> makeSimulatedRuntime();

}  // namespace kest::mock
