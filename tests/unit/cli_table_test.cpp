// The assembled command table: what every definition must hold for the parser, help and
// completion to read it unambiguously.
#include <gtest/gtest.h>

#include <set>

#include "cli/command_path.h"
#include "cli/command_table.h"

namespace kest {
namespace {

void collect(const CommandDefinition& command, CommandPath& path, std::vector<CommandPath>& out) {
  path.push_back(&command);
  out.push_back(path);
  for (const auto& child : command.children) collect(child, path, out);
  path.pop_back();
}

std::vector<CommandPath> everyPath() {
  std::vector<CommandPath> out;
  CommandPath path;
  collect(commandTree(), path, out);
  return out;
}

TEST(CommandTable, EveryCommandRunsSomethingOrOpensSubcommands) {
  for (const CommandPath& path : everyPath()) {
    const CommandDefinition& command = *path.back();
    EXPECT_TRUE(command.action || !command.children.empty()) << pathText(path);
    EXPECT_FALSE(command.shortHelp.empty()) << pathText(path);
    EXPECT_FALSE(command.name().empty()) << pathText(path);
  }
}

TEST(CommandTable, NamesAndAliasesAreUniqueAmongSiblings) {
  for (const CommandPath& path : everyPath()) {
    std::set<std::string> seen;
    for (const auto& child : path.back()->children) {
      EXPECT_TRUE(seen.insert(child.name()).second) << pathText(path) << ": " << child.name();
      for (const auto& alias : child.aliases)
        EXPECT_TRUE(seen.insert(alias).second) << pathText(path) << ": alias " << alias;
    }
  }
}

// The flags a command line can give a command: its own and the persistent ones on its path.
// None may share a name with another or with -h/--help, which the parser reads itself.
TEST(CommandTable, FlagNamesAreUniqueWhereTheyAreAccepted) {
  for (const CommandPath& path : everyPath()) {
    std::vector<const FlagDefinition*> accepted = path.back()->flags;
    for (const CommandDefinition* c : path)
      accepted.insert(accepted.end(), c->persistentFlags.begin(), c->persistentFlags.end());
    std::set<std::string> longNames{"help"};
    std::set<char> shortNames{'h'};
    for (const FlagDefinition* flag : accepted) {
      EXPECT_TRUE(longNames.insert(flag->longName()).second) << pathText(path) << ": --" << flag->longName();
      if (flag->shortName()) {
        EXPECT_TRUE(shortNames.insert(flag->shortName()).second)
            << pathText(path) << ": -" << flag->shortName();
      }
    }
  }
}

// Finding the command word skips flag values without knowing the command yet, so a name that is
// a switch (no value) in one command must not take a value in another.
TEST(CommandTable, ASwitchNameNeverTakesAValueElsewhere) {
  for (const CommandPath& path : everyPath()) {
    std::vector<const FlagDefinition*> flags = path.back()->flags;
    flags.insert(flags.end(), path.back()->persistentFlags.begin(), path.back()->persistentFlags.end());
    for (const FlagDefinition* flag : flags) {
      if (flag->isSwitch()) continue;
      EXPECT_FALSE(isSwitchName(commandTree(), flag->longName()))
          << pathText(path) << ": --" << flag->longName();
      if (flag->shortName()) {
        EXPECT_FALSE(isSwitchName(commandTree(), std::string(1, flag->shortName())))
            << pathText(path) << ": -" << flag->shortName();
      }
    }
  }
}

// A line finds its command by the words the constant list gives, before any definition is
// built: they must be the definitions' own, in the table's order.
TEST(CommandTable, TheListsWordsAreTheDefinitionsWords) {
  const auto& children = commandTree().children;
  std::span<const TopCommandWords> listed = topCommandWords();
  ASSERT_EQ(listed.size(), children.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(std::string(listed[i].name), children[i].name());
    std::vector<std::string> aliases;
    for (std::string_view alias : listed[i].aliases)
      if (!alias.empty()) aliases.emplace_back(alias);
    EXPECT_EQ(aliases, children[i].aliases) << children[i].name();
  }
}

TEST(CommandTable, LookupWalksTheWordsLikeTheParser) {
  const CommandTable& table = commandTable();
  struct Case {
    Words words;
    std::string path;  // empty: no command
  };
  for (const Case& c : std::vector<Case>{
           {{}, "kest-container"},
           {{"env", "set"}, "kest-container env set"},
           {{"-o", "json", "domain", "add"}, "kest-container domain add"},
           {{"ls"}, "kest-container apps"},
           {{"env", "nope"}, "kest-container env"},
           {{"nope"}, ""},
           {{"-o", "json", "nope", "env"}, ""},
       }) {
    const CommandDefinition* found = table.lookup(c.words);
    EXPECT_EQ(found ? pathText(pathTo(table.root(), *found)) : "", c.path)
        << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace kest
