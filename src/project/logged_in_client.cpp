/*
 * Turns the loaded configuration into an API client, or into an outcome that tells the caller
 * which precondition failed.
 */
#include "project/logged_in_client.h"

#include <chrono>
#include <utility>

#include "config/config.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {

Client makeClient(const Config& config, std::shared_ptr<HttpTransport> transport) {
  return Client(config.apiEndpoint, config.token, std::chrono::seconds(30), std::move(transport));
}

Reported<Client> loggedInClient(Context& ctx) {
  auto config = loadConfigOrReport(ctx);
  // Nothing is printed here, since loadConfigOrReport has already shown the load error.
  if (!config) return Outcome::Failed;
  if (config->token.empty()) {
    printLine(ctx, Color::Red, kNotLoggedInLine);
    return Outcome::NotLoggedIn;
  }
  return makeClient(*config, ctx.http);
}

}  // namespace kest
