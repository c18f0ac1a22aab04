// The definition of every command, one function per command file (a family such as env or
// domain comes as its group). src/cli/command_table.cpp assembles them into the tree, below
// the root (src/cli/root.h).
#pragma once
#include "core/command_definition.h"

namespace kest {

// The commands about the command line itself are handed the assembled table they belong to.
CommandDefinition completionCommand(const CommandTable& table);
CommandDefinition helpCommand(const CommandTable& table);

CommandDefinition analyzeCommand();
CommandDefinition appsCommand();
CommandDefinition infoCommand();
CommandDefinition destroyCommand();
// start, stop and restart: one file, app_state.cpp.
CommandDefinition startCommand();
CommandDefinition stopCommand();
CommandDefinition restartCommand();
CommandDefinition scaleCommand();
CommandDefinition loginCommand();
CommandDefinition logoutCommand();
CommandDefinition whoamiCommand();
CommandDefinition balanceCommand();
CommandDefinition topupCommand();
CommandDefinition plansCommand();
CommandDefinition usageCommand();
CommandDefinition upgradeCommand();
CommandDefinition domainCommand();
CommandDefinition openCommand();
CommandDefinition sslCommand();
CommandDefinition envCommand();
CommandDefinition logsCommand();
CommandDefinition statusCommand();
CommandDefinition terminalCommand();
CommandDefinition chatCommand();
CommandDefinition deployCommand();
CommandDefinition pushCommand();
CommandDefinition releasesCommand();
CommandDefinition rollbackCommand();
CommandDefinition doctorCommand();
CommandDefinition setupCommand();
CommandDefinition updateCommand();
CommandDefinition versionCommand();

// The version command's action, which the root's --version runs too.
Outcome runVersion(Context& ctx, Session& session, const Words& words);

}  // namespace kest
