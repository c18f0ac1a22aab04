// balance: the account's prepaid balance.
#include "api/client.h"
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "console/report_error.h"
#include "core/context.h"
#include "project/logged_in_client.h"

namespace kest {
namespace {

// Prints the balance of the account the configuration belongs to. There is no login check before
// the request, so a refusal comes back as the error that reportError prints and turns into the
// command's outcome.
Outcome runBalance(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  Client client = makeClient(*config, ctx.http);
  auto account = fetchAccount(client);
  if (!account) return reportError(ctx, account.error());
  // The document is the raw record, and the early return keeps the formatted line out of the JSON
  // output.
  if (ctx.jsonOutput) {
    printDocument(ctx, account->raw);
    return Outcome::Ok;
  }
  ctx.print("💰 Số dư: " + green(ctx, formatVND(account->balance)) + "\n");
  return Outcome::Ok;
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
