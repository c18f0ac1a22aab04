// restart: ask the service to restart the app (the action start, stop and restart share).
#include "commands/app_state_action.h"
#include "commands/commands.h"

namespace kest {

CommandDefinition restartCommand() {
  return {
      .use = "restart [app]",
      .shortHelp = "Restart app",
      .rule = ArgRule::atMost(1),
      .action = [](Context& ctx, Session&,
                   const Words& words) { return actionCmd(ctx, words, "Đang restart...", "restart"); },
  };
}

}  // namespace kest
