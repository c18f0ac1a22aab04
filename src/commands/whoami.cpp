// whoami: the signed-in user and the balance.
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/format.h"
#include "core/context.h"

namespace kest {
namespace {

Outcome runWhoami(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  if (config->token.empty()) {
    printLine(ctx, Color::Yellow, NotLoggedInLine);
    return Outcome::Failed;
  }
  auto account = fetchAccount(ctx, *config);
  if (!account) {
    printLine(ctx, Color::Red, "✕ Lỗi: " + account.error().message);
    return Outcome::Failed;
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
