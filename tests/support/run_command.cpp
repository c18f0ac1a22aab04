#include "run_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_table.h"

namespace kest::testing {
namespace {

// The flag `name` among the command's own flags and the persistent ones on its path.
const FlagDefinition* findFlag(std::string_view path, std::string_view name) {
  const CommandDefinition* at = &commandTree();
  // A copy, so collecting the flags of the path leaves the tree's own lists unchanged.
  std::vector<const FlagDefinition*> flags = at->persistentFlags;
  std::istringstream words{std::string(path)};
  for (std::string word; words >> word;) {
    at = at->child(word);
    if (at == nullptr) return nullptr;
    flags.insert(flags.end(), at->persistentFlags.begin(), at->persistentFlags.end());
  }
  flags.insert(flags.end(), at->flags.begin(), at->flags.end());
  // The first match wins: persistent flags from the root downwards come before the command's own.
  for (const FlagDefinition* flag : flags)
    if (flag->longName() == name) return flag;
  return nullptr;
}

}  // namespace

const CommandDefinition& commandAt(std::string_view path) {
  const CommandDefinition* at = &commandTree();
  std::istringstream words{std::string(path)};
  // Words are split at whitespace, so an empty path yields the root.
  for (std::string word; words >> word;) {
    const CommandDefinition* next = at->child(word);
    if (next == nullptr) {
      ADD_FAILURE() << "no command \"" << path << "\"";
      return commandTree();
    }
    at = next;
  }
  return *at;
}

RunOutcome runCommand(Context& ctx, Session& session, std::string_view path,
                      const std::vector<std::string>& words) {
  const CommandDefinition& command = commandAt(path);
  if (!command.action) {
    ADD_FAILURE() << "\"" << path << "\" has no action";
    return {Outcome::Failed};
  }
  return {command.action(ctx, session, words)};
}

void setFlag(Session& session, std::string_view path, std::string_view name, FlagValue value) {
  const FlagDefinition* flag = findFlag(path, name);
  if (flag == nullptr) {
    ADD_FAILURE() << "\"" << path << "\" has no flag --" << name;
    return;
  }
  EXPECT_TRUE(session.flags.set(*flag, std::move(value))) << "--" << name << " is of another type";
}

FlagValue flagValue(const Session& session, std::string_view path, std::string_view name) {
  static const FlagValue none;
  const FlagDefinition* flag = findFlag(path, name);
  if (flag == nullptr) {
    ADD_FAILURE() << "\"" << path << "\" has no flag --" << name;
    return none;
  }
  return session.flags.value(*flag);
}

}  // namespace kest::testing
