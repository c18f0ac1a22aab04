/*
 * Turns the loaded configuration into an API client, checking for an empty token before any client
 * is made.
 */
#include "commands/logged_in_client.h"

#include "config/config.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {

Reported<Client> loggedInClient(Context& ctx) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  if (config->token.empty()) {
    printLine(ctx, Color::Red, NotLoggedInLine);
    return Outcome::NotLoggedIn;
  }
  return makeClient(*config, ctx.http);
}

}  // namespace kest
