// whoami: the signed-in user and the balance.
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/report_error.h"
#include "core/context.h"

namespace kest {
namespace {

// Loads the configuration, asks the service for the account and prints it as text or as the raw
// reply. A configuration that can't be loaded has already been reported by loadConfigOrReport, so
// that path just returns.
Outcome runWhoami(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  // The token already includes KEST_TOKEN from the environment, so a run without a saved login can
  // still pass this check.
  if (config->token.empty()) {
    printLine(ctx, Color::Yellow, kNotLoggedInLine);
    return Outcome::NotLoggedIn;
  }
  auto account = fetchAccount(ctx, *config);
  if (!account) return reportError(ctx, account.error(), "Lỗi: ");
  if (ctx.jsonOutput) {
    printDocument(ctx, account->raw);
    return Outcome::Ok;
  }
  ctx.print("👤 " + account->name + " (" + account->email + ")\n");
  ctx.print("💰 Số dư: " + formatVND(account->balance) + "\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition whoamiCommand() {
  return {
      .use = "whoami",
      .shortHelp = "Xem tài khoản đang đăng nhập",
      .rule = ArgRule::any(),
      .action = runWhoami,
  };
}

}  // namespace kest
