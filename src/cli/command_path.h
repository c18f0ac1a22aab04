// Finding the command a command line names, the way the words are walked from the root down.
#pragma once
#include <string>
#include <vector>

#include "core/command_definition.h"

namespace kest {

// The root first, the selected command last.
using CommandPath = std::vector<const CommandDefinition*>;

// "kest-container env set": the names along the path.
std::string pathText(const CommandPath& path);

// The path from `root` to `command` (found by identity); only the root when the command is not
// in the tree.
CommandPath pathTo(const CommandDefinition& root, const CommandDefinition& command);

// The words of `args` that are not flags or flag values, up to a "--". Every flag but -h/--help
// takes a value, so a flag without "=" hides the word after it.
std::vector<std::string> nonFlagWords(const std::vector<std::string>& args);

struct FoundCommand {
  CommandPath path;
  std::vector<std::string> rest;  // the arguments without the words that named the path
};

// Walks the first non-flag word into a child of the current command while one matches (by
// name or alias); flags may stand anywhere, before or after the command words.
FoundCommand findCommand(const CommandDefinition& root, std::vector<std::string> args);

}  // namespace kest
