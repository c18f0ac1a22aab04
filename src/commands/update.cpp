// update: replaces the installed tool with the current release.
#include "commands/commands.h"
#include "update/self_update.h"

namespace kest {

CommandDefinition updateCommand() {
  return {
      .use = "update",
      .shortHelp = "Cập nhật CLI lên phiên bản mới nhất",
      .rule = ArgRule::any(),
      .action = [](Context& ctx, Session&, const Words&) { return selfUpdate(ctx); },
  };
}

}  // namespace kest
