// Shell completion scripts generated from the command table: command and subcommand names
// (aliases are understood on the line and offered when no name fits), flags of the command
// being typed, values of --output.
#pragma once
#include <string>

#include "cli/command_table.h"

namespace kest {

std::string bashCompletion(const CommandSpec& root);
std::string zshCompletion(const CommandSpec& root);
std::string fishCompletion(const CommandSpec& root);

}  // namespace kest
