// balance: the account's prepaid balance.
#include "api/client.h"
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/format.h"
#include "core/context.h"

namespace kest {
namespace {

void runBalance(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return;
  Client client = makeClient(*config, ctx.http);
  auto reply = client.get("/user");
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  auto account = decodeAccount(*reply);
  if (!account) {
    printLine(ctx, Color::Red, "✕ " + account.error().message);
    return;
  }
  ctx.print("💰 Số dư: " + green(ctx, formatVND(account->balance)) + "\n");
}

}  // namespace

CommandDefinition balanceCommand() {
  return {
      .use = "balance",
      .shortHelp = "Xem số dư tài khoản",
      .rule = ArgRule::any(),
      .action = runBalance,
  };
}

}  // namespace kest
