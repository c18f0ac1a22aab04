// logout: forget the stored token and e-mail.
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {
namespace {

Outcome runLogout(Context& ctx, Session&, const Words&) {
  // A file that cannot be used must not keep anyone from logging out: it is replaced.
  auto config = loadConfigOrReport(ctx, ConfigUse::Rewrite);
  if (!config) return Outcome::Failed;
  // Purely local: the token is not revoked at the service.
  config->token.clear();
  config->email.clear();
  if (!saveOrReport(ctx, *config, "")) return Outcome::Failed;
  printLine(ctx, Color::Green, "✓ Đã đăng xuất");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition logoutCommand() {
  return {
      .use = "logout",
      .shortHelp = "Đăng xuất",
      .rule = ArgRule::any(),
      .action = runLogout,
  };
}

}  // namespace kest
