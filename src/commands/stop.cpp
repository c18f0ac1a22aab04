// stop: ask the service to stop the app (the action start, stop and restart share).
#include "commands/app_state_action.h"
#include "commands/commands.h"

namespace kest {

CommandDefinition stopCommand() {
  return {
      .use = "stop [app]",
      .shortHelp = "Dừng app",
      .rule = ArgRule::atMost(1),
      .action = [](Context& ctx, Session&,
                   const Words& words) { return actionCmd(ctx, words, "Đang dừng...", "stop"); },
  };
}

}  // namespace kest
