/*
 * Fetches the account through a client built from a configuration, and saves a configuration while
 * printing what the user must know about the result.
 */
#include "commands/account.h"

#include "console/color.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "project/logged_in_client.h"

namespace kest {

Result<Account> fetchAccount(Context& ctx, const Config& config) {
  Client client = makeClient(config, ctx.http);
  return fetchAccount(client);
}

bool saveOrReport(Context& ctx, const Config& config, const std::string& indent) {
  Status saved = saveConfig(ctx.env, config);
  if (!saved) {
    printFailure(ctx, indent + saved.error().message);
    return false;
  }
  // The save has already succeeded here, so a missing backup path only drops the notice and the
  // result stays true.
  if (config.replacesUnusableFile) {
    if (auto backup = configBackupPath(ctx.env))
      printLine(ctx, Color::Yellow,
                indent + "⚠ File cấu hình hỏng đã được thay mới, bản cũ giữ tại " + *backup);
  }
  return true;
}

}  // namespace kest
