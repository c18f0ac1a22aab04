// Help and usage texts, generated from the command table in the layout the tool has always
// printed: long text, usage line, aliases, subcommands, flags, global flags.
#pragma once
#include <string>

#include "cli/command_path.h"

namespace kest {

// "string" or "int": a flag's value type as help shows it; nothing for a switch.
std::string flagTypeName(const FlagDefinition& flag);

// The default as help shows it after "(default ": "latest" quoted, 100 bare; empty when the
// default is the type's zero value (help then shows none).
std::string flagDefaultText(const FlagDefinition& flag);

// "kest-container env set KEY=VALUE [KEY=VALUE...] [flags]": the command's use line after the
// names of the commands above it.
std::string useLine(const CommandPath& path);

// "Usage:\n  ..." down to the closing line, ending in one line feed. Printed after an error.
std::string usageText(const CommandPath& path);

// The long (or short) text with its examples, a blank line and the usage: what --help prints.
std::string helpText(const CommandPath& path);

}  // namespace kest
