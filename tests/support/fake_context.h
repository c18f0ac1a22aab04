// A Context whose terminal, environment, clock and processes are in memory, for in-process
// tests of commands.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace kest::testing {

class FakeTerminal : public Terminal {
 public:
  std::string input;       // what standard input holds
  std::string stdoutText;  // everything printed to standard output
  std::string stderrText;
  bool outIsTerminal = false;
  bool inIsTerminal = false;
  int secretsRead = 0;

  void out(std::string_view text) override { stdoutText += text; }
  void err(std::string_view text) override { stderrText += text; }
  bool stdoutIsTerminal() const override { return outIsTerminal; }
  bool stdinIsTerminal() const override { return inIsTerminal; }
  std::optional<InputLine> readLine() override;
  std::optional<std::string> readSecret() override;

 private:
  size_t pos_ = 0;
};

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string> vars;
  // What the password database says when HOME is unset (none by default).
  std::string passwordHome;
  std::string get(const std::string& name) const override;
  bool isSet(const std::string& name) const override { return vars.count(name) != 0; }
  std::string passwordDatabaseHome() const override { return passwordHome; }
};

class FakeClock : public Clock {
 public:
  std::chrono::system_clock::time_point current{std::chrono::seconds(1'700'000'000)};
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> onSleep;  // lets a test change the world between polls
  std::chrono::system_clock::time_point now() const override { return current; }
  void sleepFor(std::chrono::milliseconds d) override;
};

// What a program that ran answers: its exit status and its captured output.
inline ProcessResult exited(int code, std::string output = {}) {
  ProcessResult r;
  r.started = true;
  r.exitCode = code;
  r.output = std::move(output);
  return r;
}

class FakeProcessRunner : public ProcessRunner {
 public:
  std::vector<ProcessSpec> calls;
  std::vector<std::vector<std::string>> detached;
  // While set, docker's smoke-run calls (run, inspect, port, exec, logs, rm) are answered here
  // as by an app that listens on its port, and kept in smokeCalls instead of calls: tests
  // about something else see the docker calls they always saw. Tests of the smoke run clear it.
  bool answerSmoke = true;
  std::vector<ProcessSpec> smokeCalls;
  // Answers a call; the default answers every program with exit status 0 and no output.
  std::function<ProcessResult(const ProcessSpec&)> handler;
  std::map<std::string, std::string> paths;  // name -> full path for lookPath
  bool detachedFails = false;
  // What the sandbox holds to (a kernel with Landlock by default) and what programs inherit.
  SandboxSupport sandbox{11, true, true};
  std::vector<std::string> environment;

  ProcessResult run(const ProcessSpec& spec) override;
  bool startDetached(const std::vector<std::string>& argv, std::string* error) override;
  std::optional<std::string> lookPath(const std::string& name) const override;
  SandboxSupport sandboxSupport() const override { return sandbox; }
  std::vector<std::string> inheritedEnvironment() const override { return environment; }
};

// Owns the fakes and a Context over them. HOME points at `home` when given.
struct FakeWorld {
  FakeTerminal term;
  FakeEnvironment env;
  FakeClock clock;
  FakeProcessRunner procs;
  Context ctx{term, env, clock, procs};

  std::string out() const { return term.stdoutText; }
};

}  // namespace kest::testing
