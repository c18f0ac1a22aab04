// Shell completion scripts generated from the command table: command and subcommand names
// (aliases are understood on the line and offered when no name fits), flags of the command
// being typed, values of --output.
#pragma once
#include <string>

#include "cli/command_table.h"

namespace kest {

std::string bashCompletion(const CommandDefinition& root);
std::string zshCompletion(const CommandDefinition& root);
std::string fishCompletion(const CommandDefinition& root);

}  // namespace kest
