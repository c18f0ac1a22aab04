// The definition of every command, one function per command file (a family such as env or
// domain comes as its group). src/cli/command_table.cpp assembles them into the tree.
#pragma once
#include "core/command_spec.h"

namespace kest {

// The commands about the command line itself are handed the assembled table they belong to.
CommandSpec rootCommand(const CommandTable& table);  // kest-container: the interactive shell
CommandSpec completionCommand(const CommandTable& table);
CommandSpec helpCommand(const CommandTable& table);

CommandSpec analyzeCommand();
CommandSpec appsCommand();
CommandSpec infoCommand();
CommandSpec destroyCommand();
CommandSpec startCommand();
CommandSpec stopCommand();
CommandSpec restartCommand();
CommandSpec scaleCommand();
CommandSpec loginCommand();
CommandSpec logoutCommand();
CommandSpec whoamiCommand();
CommandSpec balanceCommand();
CommandSpec topupCommand();
CommandSpec plansCommand();
CommandSpec usageCommand();
CommandSpec upgradeCommand();
CommandSpec domainCommand();
CommandSpec openCommand();
CommandSpec sslCommand();
CommandSpec envCommand();
CommandSpec logsCommand();
CommandSpec statusCommand();
CommandSpec terminalCommand();
CommandSpec chatCommand();
CommandSpec deployCommand();
CommandSpec pushCommand();
CommandSpec doctorCommand();
CommandSpec setupCommand();
CommandSpec updateCommand();
CommandSpec versionCommand();

}  // namespace kest
