// Parse first, then run: reading a command line selects one command of the tree, fills the
// Session's flag values and collects the positional words, without running anything.
#pragma once
#include <string>
#include <vector>

#include "cli/command_path.h"
#include "core/session.h"

namespace kest {

// The refusal of a line that gives none of the command's requireOneOf flags; empty when it
// gives one (or the command requires none).
std::string missingRequiredFlag(const CommandDefinition& command, const FlagValues& values);

// Reads the words left after the command words `found` walked from `root` (its flags, the
// argument rule, "--").
ParseResult readCommandLine(const CommandDefinition& root, FoundCommand found, Session& session);

// Reads `args` against the tree under `root`.
ParseResult parseCommandLine(const CommandDefinition& root, const std::vector<std::string>& args,
                             Session& session);

// Reads `args` against the tool's own command table, as execute runs them.
ParseResult parseCommandLine(const std::vector<std::string>& args, Session& session);

}  // namespace kest
