// Finding the command a command line names, the way the words are walked from the root down.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/command_definition.h"

namespace kest {

// "kest-container env set": the names along the path.
std::string pathText(const CommandPath& path);

// The path from `root` to `command` (found by identity); only the root when the command is not
// in the tree.
CommandPath pathTo(const CommandDefinition& root, const CommandDefinition& command);

// The words of `args` that are not flags or flag values, up to a "--". Every flag but -h/--help
// and the switches of the tree under `root` takes a value, so such a flag without "=" hides
// the word after it. (A name is a switch everywhere or nowhere in the tree: the command table
// checks it.)
std::vector<std::string> nonFlagWords(const CommandDefinition& root, const std::vector<std::string>& args);

// Whether a flag named `name` (its long name, or its letter) takes no value.
using SwitchTest = std::function<bool(const std::string& name)>;

// The index of the first word of `args` that may name a command: flags are passed over, and the
// word after a flag that is no switch (without "="), as its value; nothing at a "--" or the end.
std::optional<std::size_t> firstCommandWord(const std::vector<std::string>& args, const SwitchTest& isSwitch);

struct FoundCommand {
  CommandPath path;
  std::vector<std::string> rest;  // the arguments without the words that named the path
};

// Walks the first non-flag word into a child of the current command while one matches (by
// name or alias); flags may stand anywhere, before or after the command words.
FoundCommand findCommand(const CommandDefinition& root, std::vector<std::string> args);

// Whether a flag named `name` (its long name, or its letter) is a switch somewhere under `root`.
bool isSwitchName(const CommandDefinition& root, const std::string& name);

}  // namespace kest
