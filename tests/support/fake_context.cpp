/*
 * Answers a command's terminal, environment, clock and process calls from public fields a test
 * fills in, and records sleeps and started programs there for later checks.
 */
#include "fake_context.h"

namespace kest::testing {

std::optional<InputLine> FakeTerminal::readLine() {
  if (pos_ >= input.size()) return std::nullopt;
  auto nl = input.find('\n', pos_);
  InputLine line;
  // With no newline left, the rest comes back as an incomplete line: "a\nb" gives "a", then "b"
  // with complete false, then nullopt.
  if (nl == std::string::npos) {
    line.text = input.substr(pos_);
    line.complete = false;
    pos_ = input.size();
  } else {
    line.text = input.substr(pos_, nl - pos_);
    pos_ = nl + 1;
  }
  return line;
}

std::optional<std::string> FakeTerminal::readSecret() {
  // Counts attempts, so a read at end of input counts too.
  ++secretsRead;
  auto line = readLine();
  if (!line) return std::nullopt;
  return line->text;
}

std::string FakeEnvironment::get(const std::string& name) const {
  auto it = vars.find(name);
  return it == vars.end() ? std::string() : it->second;
}

void FakeClock::sleepFor(std::chrono::milliseconds d) {
  sleeps.push_back(d);
  // Time moves before onSleep runs, so the hook already sees the later now().
  current += d;
  if (onSleep) onSleep();
}

ProcessResult FakeProcessRunner::run(const ProcessSpec& spec) {
  calls.push_back(spec);
  if (handler) return handler(spec);
  ProcessResult r;
  r.started = true;
  r.exitCode = 0;
  return r;
}

bool FakeProcessRunner::startDetached(const std::vector<std::string>& argv, std::string* error) {
  detached.push_back(argv);
  if (detachedFails) {
    if (error) *error = "exec: not found";
    return false;
  }
  return true;
}

std::optional<std::string> FakeProcessRunner::lookPath(const std::string& name) const {
  auto it = paths.find(name);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

}  // namespace kest::testing
