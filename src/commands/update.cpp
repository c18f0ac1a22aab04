// update: replaces the installed tool with the current release when it is newer (or, with
// --force, the same version again), or puts back the one the last update replaced.
#include "commands/commands.h"
#include "core/session.h"
#include "update/self_update.h"

namespace kest {
namespace {

const Flag<bool> rollbackFlag{"rollback", 0, "Khôi phục phiên bản trước lần cập nhật gần nhất"};
const Flag<bool> forceFlag{"force", 0,
                           "Cài lại cả khi đã là phiên bản mới nhất (không bao giờ cài bản cũ hơn)"};

Outcome runUpdate(Context& ctx, Session& session, const Words&) {
  if (session.flags.get(rollbackFlag)) return rollbackUpdate(ctx);
  SelfUpdateOptions options;
  options.reinstall = session.flags.get(forceFlag);
  return selfUpdate(ctx, options);
}

}  // namespace

CommandDefinition updateCommand() {
  return {
      .use = "update",
      .shortHelp = "Cập nhật CLI lên phiên bản mới nhất",
      .rule = ArgRule::any(),
      .flags = {&rollbackFlag, &forceFlag},
      .action = runUpdate,
  };
}

}  // namespace kest
