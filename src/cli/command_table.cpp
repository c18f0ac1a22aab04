// The tool's commands in one tree. The definitions live with their actions under src/commands;
// the list below is the order the completion scripts offer them in (help sorts by name).
//
// The list is constant data: each command's words and the function that builds its definition.
// The tree is assembled from it the first time something needs all of it (help, completion,
// the shell, a line the quick path leaves); a line that names one plain command builds only
// that command's definition, so a command's start-up does not pay for the other definitions.
#include "cli/command_table.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/command_path.h"
#include "cli/completion.h"
#include "cli/gen_docs.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/root.h"
#include "commands/commands.h"

namespace kest {
namespace {

using Define = CommandDefinition (*)(const CommandTable& table);

// A definition that needs nothing of the table.
template <CommandDefinition (*define)()>
CommandDefinition plain(const CommandTable&) {
  return define();
}

struct TableEntry {
  TopCommandWords words;
  Define define;
};

constexpr TableEntry kEntries[] = {
    {{"analyze", {"ai"}}, plain<analyzeCommand>},
    {{"apps", {"ls", "list"}}, plain<appsCommand>},
    {{"info"}, plain<infoCommand>},
    {{"destroy"}, plain<destroyCommand>},
    {{"start"}, plain<startCommand>},
    {{"stop"}, plain<stopCommand>},
    {{"restart"}, plain<restartCommand>},
    {{"scale"}, plain<scaleCommand>},
    {{"login"}, plain<loginCommand>},
    {{"logout"}, plain<logoutCommand>},
    {{"whoami"}, plain<whoamiCommand>},
    {{"balance"}, plain<balanceCommand>},
    {{"topup"}, plain<topupCommand>},
    {{"plans"}, plain<plansCommand>},
    {{"usage"}, plain<usageCommand>},
    {{"upgrade", {"change-plan"}}, plain<upgradeCommand>},
    {{"domain"}, plain<domainCommand>},
    {{"open", {"browse"}}, plain<openCommand>},
    {{"ssl"}, plain<sslCommand>},
    {{"env"}, plain<envCommand>},
    {{"logs"}, plain<logsCommand>},
    {{"status"}, plain<statusCommand>},
    {{"terminal", {"shell", "exec", "ssh"}}, plain<terminalCommand>},
    {{"chat", {"ai-chat", "ask"}}, plain<chatCommand>},
    {{"deploy"}, plain<deployCommand>},
    {{"push"}, plain<pushCommand>},
    {{"releases", {"history"}}, plain<releasesCommand>},
    {{"rollback"}, plain<rollbackCommand>},
    {{"doctor"}, plain<doctorCommand>},
    {{"setup"}, plain<setupCommand>},
    {{"update"}, plain<updateCommand>},
    {{"version"}, plain<versionCommand>},
    {{"completion"}, completionCommand},
    {{"help"}, helpCommand},
    {{"gen-docs"}, genDocsCommand},
};
constexpr std::size_t kEntryCount = std::size(kEntries);

constexpr std::array<TopCommandWords, kEntryCount> kWords = [] {
  std::array<TopCommandWords, kEntryCount> words{};
  for (std::size_t i = 0; i < kEntryCount; ++i) words[i] = kEntries[i].words;
  return words;
}();

bool answersTo(const TopCommandWords& words, std::string_view word) {
  if (word == words.name) return true;
  for (std::string_view alias : words.aliases)
    if (!alias.empty() && alias == word) return true;
  return false;
}

class AssembledTable final : public CommandTable {
 public:
  // The root alone: its children are added when the whole tree is first needed.
  AssembledTable() : root_(rootCommand(*this)) {}

  const CommandDefinition& root() const override {
    std::call_once(assembled_, [this] {
      root_.children.reserve(kEntryCount);
      for (const TableEntry& entry : kEntries) root_.children.push_back(entry.define(*this));
      root_.longHelp = rootLongHelp(root_);
    });
    return root_;
  }

  // The root, and the definition of the top-level command at `index` built on its own, once.
  CommandPath alone(std::size_t index) const {
    std::call_once(aloneBuilt_[index], [this, index] {
      alone_[index] = std::make_unique<CommandDefinition>(kEntries[index].define(*this));
    });
    return {&root_, alone_[index].get()};
  }

  std::string helpText(const CommandDefinition& command) const override {
    return kest::helpText(pathTo(root(), command));
  }

  std::string usageText(const CommandDefinition& command) const override {
    return kest::usageText(pathTo(root(), command));
  }

  const CommandDefinition* lookup(const Words& words) const override {
    FoundCommand found = findCommand(root(), words);
    if (found.path.size() == 1 && !nonFlagWords(root(), found.rest).empty()) return nullptr;
    return found.path.back();
  }

  ParseResult parse(const Words& args, Session& session) const override {
    return parseCommandLine(root(), args, session);
  }

  std::string completionScript(Shell shell) const override {
    switch (shell) {
      case Shell::Bash:
        return bashCompletion(root());
      case Shell::Zsh:
        return zshCompletion(root());
      case Shell::Fish:
        return fishCompletion(root());
    }
    return {};
  }

 private:
  mutable CommandDefinition root_;
  mutable std::once_flag assembled_;
  mutable std::array<std::unique_ptr<CommandDefinition>, kEntryCount> alone_;
  mutable std::array<std::once_flag, kEntryCount> aloneBuilt_;
};

const AssembledTable& assembledTable() {
  static const AssembledTable table;
  return table;
}

}  // namespace

const CommandTable& commandTable() { return assembledTable(); }

const CommandDefinition& commandTree() { return commandTable().root(); }

std::span<const TopCommandWords> topCommandWords() { return kWords; }

std::optional<FoundCommand> findCommandAlone(const std::vector<std::string>& args) {
  // Which words are flag values before the command word depends on the switches of the whole
  // tree: a line that asks is read against the tree.
  bool askedSwitch = false;
  std::optional<std::size_t> at = firstCommandWord(args, [&askedSwitch](const std::string&) {
    askedSwitch = true;
    return false;
  });
  if (askedSwitch || !at) return std::nullopt;
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (!answersTo(kWords[i], args[*at])) continue;
    CommandPath path = assembledTable().alone(i);
    // A group's words go on into its subcommands: the tree walks them.
    if (!path.back()->children.empty()) return std::nullopt;
    FoundCommand found{std::move(path), args};
    found.rest.erase(found.rest.begin() + static_cast<std::ptrdiff_t>(*at));
    return found;
  }
  return std::nullopt;
}

}  // namespace kest
