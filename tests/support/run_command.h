// Reaching a command of the tool's table from a test: its action called directly (as the shell
// calls it: no parsing, no argument rule), and its flags' values set the way the parser sets
// them.
#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_definition.h"
#include "core/session.h"

namespace kest::testing {

// The command at `path`: names from the root, "info", "env set". Fails the test (and returns
// the root) when there is none.
const CommandDefinition& commandAt(std::string_view path);

// How a command a test ran ended. It compares and prints as its Outcome; unlike an Outcome it
// may be dropped: a test that checks what the command printed need not check its status too.
struct RunOutcome {
  Outcome outcome;
  operator Outcome() const { return outcome; }
  friend bool operator==(RunOutcome ran, Outcome expected) { return ran.outcome == expected; }
  friend void PrintTo(RunOutcome ran, std::ostream* os) { *os << static_cast<int>(ran.outcome); }
};

// Calls the action of the command at `path` with `words`; the session's flag values are used as
// they are. Returns how the action ended.
RunOutcome runCommand(Context& ctx, Session& session, std::string_view path,
                      const std::vector<std::string>& words);

// Sets the flag `name` (its long name) of the command at `path`; fails the test when the command
// has no such flag or the value is not of the flag's type.
void setFlag(Session& session, std::string_view path, std::string_view name, FlagValue value);

// The value of the flag `name` of the command at `path` (its default when none was given).
FlagValue flagValue(const Session& session, std::string_view path, std::string_view name);

}  // namespace kest::testing
