// Reads the flags and positional words that follow a command's name (CLI11 does the reading;
// this file keeps it out of every other translation unit).
#pragma once
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace kest {

struct FlagParse {
  bool help = false;               // -h/--help was given
  std::vector<std::string> words;  // positional words, in order
  std::string error;               // why the line was refused; empty when it was read
};

// Reads `args` against the command's flags, -h/--help and the persistent --output. Long and
// short forms (--tag x, --tag=x, -t x, -tx, -t=x), combined short flags after -h, flags
// anywhere, "--" ending the flags; a later occurrence of a flag wins. Session members are set
// only when the whole line was read.
FlagParse parseFlags(const CommandSpec& command, const std::vector<std::string>& args, Session& session);

}  // namespace kest
