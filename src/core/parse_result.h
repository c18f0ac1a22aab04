// What reading one command line against a command tree gives: the parser (src/cli) makes it,
// and the interactive shell, handed the table, runs what it selects.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct CommandDefinition;

// The root first, the selected command last.
using CommandPath = std::vector<const CommandDefinition*>;

// Parse first, then run: a line selects one command and fills the Session's flag values,
// without running anything.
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
  bool unknownCommand = false;  // Kind::Error: a word names no command (the root's or a group's)
};

}  // namespace kest
