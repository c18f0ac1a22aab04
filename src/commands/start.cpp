// start: ask the service to start the app (the action start, stop and restart share).
#include "commands/app_state_action.h"
#include "commands/commands.h"

namespace kest {

CommandDefinition startCommand() {
  return {
      .use = "start [app]",
      .shortHelp = "Khởi động app",
      .rule = ArgRule::atMost(1),
      .action = [](Context& ctx, Session&,
                   const Words& words) { return actionCmd(ctx, words, "Đang khởi động...", "start"); },
  };
}

}  // namespace kest
