// Parse first, then run: reading a command line selects one command of commandTree(), fills the
// Session's flag values and collects the positional words, without running anything.
#pragma once
#include <string>
#include <vector>

#include "cli/command_path.h"
#include "core/session.h"

namespace kest {

struct ParseResult {
  enum class Kind {
    Run,    // run path.back()->action with `words`
    Help,   // print the help of path.back() (asked for, or a group without a known subcommand)
    Error,  // the line was refused
  };
  Kind kind = Kind::Run;
  CommandPath path;
  std::vector<std::string> words;
  std::string error;            // Kind::Error: the message
  bool unknownCommand = false;  // Kind::Error: hint at --help instead of printing the usage
};

// The refusal of a line that gives none of the command's requireOneOf flags; empty when it
// gives one (or the command requires none).
std::string missingRequiredFlag(const CommandDefinition& command, const FlagValues& values);

ParseResult parseCommandLine(const std::vector<std::string>& args, Session& session);

}  // namespace kest
