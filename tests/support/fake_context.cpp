/*
 * Keeps terminal input, environment variables, time and process results in plain fields that a
 * test sets beforehand and inspects afterwards. Reads consume the input text through one shared
 * position, and sleeping just moves the clock forward. Process calls are recorded and then
 * answered by a built-in docker imitation, the test's handler or a default success.
 */
#include "fake_context.h"

#include <cstdio>

namespace kest::testing {

// With input "a\nb" the calls give "a", then "b" marked incomplete, then nothing. A final newline
// does not produce an extra empty line.
std::optional<InputLine> FakeTerminal::readLine() {
  if (pos_ >= input.size()) return std::nullopt;
  auto nl = input.find('\n', pos_);
  InputLine line;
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
  // Counts attempts, including those that find the input exhausted. The secret comes from the same
  // input as ordinary lines, so the two must be scripted in reading order.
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
  // Time moves before the callback runs, so onSleep already sees the clock as it stands after the
  // sleep.
  current += d;
  if (onSleep) onSleep();
}

namespace {

bool isSmokeCall(const ProcessSpec& spec) {
  // The size check comes first because argv[1] is read below. Other docker verbs, such as build,
  // go to the ordinary path.
  if (spec.argv.size() < 2 || spec.argv[0] != "docker") return false;
  const std::string& verb = spec.argv[1];
  return verb == "run" || verb == "inspect" || verb == "port" || verb == "exec" || verb == "logs" ||
         verb == "rm";
}

// The smoke run's container is named after its port and listens on it on every address.
ProcessResult smokeAnswer(const ProcessSpec& spec) {
  const std::string& verb = spec.argv[1];
  if (verb == "run") {
    // The port travels in the container's name: "PORT=3000" yields "fakesmoke3000", from which
    // exec later recovers 3000.
    std::string port = "8080";
    for (const std::string& arg : spec.argv)
      if (arg.starts_with("PORT=")) port = arg.substr(5);
    return exited(0, "fakesmoke" + port + "\n");
  }
  if (verb == "inspect") return exited(0, "true 0\n");
  if (verb == "port") return exited(1);
  if (verb == "exec") {
    // Needs the name printed by run directly after "exec"; std::stoi throws when no digits follow
    // the prefix.
    const int port = std::stoi(spec.argv[2].substr(std::string("fakesmoke").size()));
    char line[64];
    // A row in the style of /proc/net/tcp, where the port is four hex digits: 8080 becomes 1F90.
    std::snprintf(line, sizeof line, "   0: 00000000:%04X 00000000:0000 0A\n", port);
    return exited(0, line);
  }
  return exited(0);
}

}  // namespace

ProcessResult FakeProcessRunner::run(const ProcessSpec& spec) {
  if (answerSmoke && isSmokeCall(spec)) {
    smokeCalls.push_back(spec);
    return smokeAnswer(spec);
  }
  // Recorded before the handler runs, so a handler can count calls including its own.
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
