// The tool's commands in one tree. The definitions live with their actions under src/commands;
// the list below is the order the completion scripts offer them in (help sorts by name).
#include "cli/command_table.h"

#include "cli/command_path.h"
#include "cli/completion.h"
#include "cli/gen_docs.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "cli/root.h"
#include "commands/commands.h"

namespace kest {
namespace {

class AssembledTable final : public CommandTable {
 public:
  AssembledTable() : root_(rootCommand(*this)) {
    root_.children = {
        analyzeCommand(),
        appsCommand(),
        infoCommand(),
        destroyCommand(),
        startCommand(),
        stopCommand(),
        restartCommand(),
        scaleCommand(),
        loginCommand(),
        logoutCommand(),
        whoamiCommand(),
        balanceCommand(),
        topupCommand(),
        plansCommand(),
        usageCommand(),
        upgradeCommand(),
        domainCommand(),
        openCommand(),
        sslCommand(),
        envCommand(),
        logsCommand(),
        statusCommand(),
        terminalCommand(),
        chatCommand(),
        deployCommand(),
        pushCommand(),
        doctorCommand(),
        setupCommand(),
        updateCommand(),
        versionCommand(),
        completionCommand(*this),
        helpCommand(*this),
        genDocsCommand(*this),
    };
    root_.longHelp = rootLongHelp(root_);
  }

  const CommandDefinition& root() const override { return root_; }

  std::string helpText(const CommandDefinition& command) const override {
    return kest::helpText(pathTo(root_, command));
  }

  std::string usageText(const CommandDefinition& command) const override {
    return kest::usageText(pathTo(root_, command));
  }

  const CommandDefinition* lookup(const Words& words) const override {
    FoundCommand found = findCommand(root_, words);
    if (found.path.size() == 1 && !nonFlagWords(root_, found.rest).empty()) return nullptr;
    return found.path.back();
  }

  ParseResult parse(const Words& args, Session& session) const override {
    return parseCommandLine(root_, args, session);
  }

  std::string completionScript(Shell shell) const override {
    switch (shell) {
      case Shell::Bash:
        return bashCompletion(root_);
      case Shell::Zsh:
        return zshCompletion(root_);
      case Shell::Fish:
        return fishCompletion(root_);
    }
    return {};
  }

 private:
  CommandDefinition root_;
};

}  // namespace

const CommandTable& commandTable() {
  static const AssembledTable table;
  return table;
}

const CommandDefinition& commandTree() { return commandTable().root(); }

}  // namespace kest
