// kest-container itself, the root of the command table: its overview, the persistent --output
// flag, and without a command the interactive shell.
#pragma once
#include <string>

#include "core/command_definition.h"

namespace kest {

// The root's definition; its long help comes from rootLongHelp once its children are in place.
CommandDefinition rootCommand(const CommandTable& table);

// The overview (its command lines name the commands of `root`'s tree as the table names them),
// then the exit statuses.
std::string rootLongHelp(const CommandDefinition& root);

}  // namespace kest
