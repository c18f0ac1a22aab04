#include "cli/completion_model.h"

#include <ranges>

#include "util/join.h"

namespace kest::completion {
namespace {

Flag modelFlag(const FlagDefinition& flag, bool global) {
  return {flag.shortName(), flag.longName(),           flag.help(),
          !flag.isSwitch(), join(flag.choices(), " "), global};
}

// above holds the ancestors of command, root first, and is the same on return as on entry.
void collect(const CommandDefinition& command, const std::string& path,
             std::vector<const CommandDefinition*>& above, std::vector<Node>& out) {
  Node node{path, &command, {}};
  node.flags.push_back({'h', "help", "help for " + command.name(), false, "", false});
  for (const FlagDefinition* f : command.flags) node.flags.push_back(modelFlag(*f, false));
  // No ancestors means that this is the root, and its persistent flags are the global ones.
  for (const FlagDefinition* f : command.persistentFlags) node.flags.push_back(modelFlag(*f, above.empty()));
  for (const CommandDefinition* parent : above)
    for (const FlagDefinition* f : parent->persistentFlags)
      node.flags.push_back(modelFlag(*f, parent == above.front()));
  out.push_back(std::move(node));

  // Pushed after the command's own flags are collected, so its persistent flags reach its children
  // but are not listed twice for itself.
  above.push_back(&command);
  for (const CommandDefinition* child : command.shownChildren())
    collect(*child, childPath(path, *child), above, out);
  above.pop_back();
}

}  // namespace

std::vector<Node> nodes(const CommandDefinition& root) {
  std::vector<Node> out;
  std::vector<const CommandDefinition*> above;
  collect(root, "", above, out);
  return out;
}

std::string childPath(const std::string& path, const CommandDefinition& child) {
  return path.empty() ? child.name() : path + " " + child.name();
}

std::string childNames(const CommandDefinition& command) {
  return join(command.shownChildren() | std::views::transform(&CommandDefinition::name), " ");
}

std::string childAliases(const CommandDefinition& command) {
  auto aliases = [](const CommandDefinition* child) -> const std::vector<std::string>& {
    return child->aliases;
  };
  return join(command.shownChildren() | std::views::transform(aliases) | std::views::join, " ");
}

}  // namespace kest::completion
