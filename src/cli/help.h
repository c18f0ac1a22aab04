// Help and usage texts, generated from the command table in the layout the tool has always
// printed: long text, usage line, aliases, subcommands, flags, global flags.
#pragma once
#include <string>

#include "cli/command_path.h"

namespace kest {

// "Usage:\n  ..." down to the closing line, ending in one line feed. Printed after an error.
std::string usageText(const CommandPath& path);

// The long (or short) text with its examples, a blank line and the usage: what --help prints.
std::string helpText(const CommandPath& path);

}  // namespace kest
