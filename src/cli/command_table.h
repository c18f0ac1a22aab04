// The command table: every command's definition (each in its own file under src/commands)
// assembled into one tree. The argv parser, the help texts, the completion scripts and the
// interactive shell's lookup are all derived from it.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_path.h"
#include "core/command_definition.h"

namespace kest {

// The table of this tool; its tree is assembled on first use.
const CommandTable& commandTable();

// Its root: commandTable().root().
const CommandDefinition& commandTree();

// The words that select a command of the root, known before its definition is built: its name
// and aliases as its definition gives them.
struct TopCommandWords {
  std::string_view name;
  std::array<std::string_view, 3> aliases{};  // unused places are empty
};

// The root's commands in table order.
std::span<const TopCommandWords> topCommandWords();

// The path a command line names when its first command word selects a command of the root that
// has no subcommands, and no flag before that word needs the tree's switches to be read: the
// root and that command's definition built alone (the tree is not assembled for it), with the
// rest of the words. Nothing for any other line, which findCommand walks on the whole tree.
std::optional<FoundCommand> findCommandAlone(const std::vector<std::string>& args);

}  // namespace kest
