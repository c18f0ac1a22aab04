// update: replaces the installed tool with the current release, or puts back the one the last
// update replaced.
#include "commands/commands.h"
#include "core/session.h"
#include "update/self_update.h"

namespace kest {
namespace {

const Flag<bool> rollbackFlag{"rollback", 0, "Khôi phục phiên bản trước lần cập nhật gần nhất"};

}  // namespace

CommandDefinition updateCommand() {
  return {
      .use = "update",
      .shortHelp = "Cập nhật CLI lên phiên bản mới nhất",
      .rule = ArgRule::any(),
      .flags = {&rollbackFlag},
      .action =
          [](Context& ctx, Session& session, const Words&) {
            return session.flags.get(rollbackFlag) ? rollbackUpdate(ctx) : selfUpdate(ctx);
          },
  };
}

}  // namespace kest
