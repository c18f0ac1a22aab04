// What the three completion scripts share: the commands by path and their flags.
#pragma once
#include <string>
#include <vector>

#include "core/command_definition.h"

namespace kest::completion {

struct Flag {
  char shortName = 0;
  std::string longName;
  std::string help;
  bool takesValue = false;
  std::string values;   // blank-separated values to offer, when the flag has a fixed set
  bool global = false;  // a persistent flag of the root: accepted after any command path
};

struct Node {
  std::string path;  // "" for the root, "env", "env list": the names after the program's
  const CommandDefinition* command = nullptr;
  // -h/--help, the command's own flags, then the persistent flags of the command and of the
  // commands above it.
  std::vector<Flag> flags;
};

// Every command, depth first, the root first.
std::vector<Node> nodes(const CommandDefinition& root);

// `path` extended by a child's name.
std::string childPath(const std::string& path, const CommandDefinition& child);

// Blank-separated names of the children, and of their aliases.
std::string childNames(const CommandDefinition& command);
std::string childAliases(const CommandDefinition& command);

}  // namespace kest::completion
