#include "commands/logged_in_client.h"

#include "config/config.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {

std::optional<Client> loggedInClient(Context& ctx) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return std::nullopt;
  if (config->token.empty()) {
    printLine(ctx, Color::Red, NotLoggedInLine);
    return std::nullopt;
  }
  return makeClient(*config, ctx.http);
}

}  // namespace kest
