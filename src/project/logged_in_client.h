// The API client of the signed-in user: the guard of commands that need one, and the client
// a loaded configuration gives.
#pragma once
#include <memory>

#include "api/client.h"
#include "core/outcome.h"

namespace kest {

struct Config;
struct Context;

// The client for the configuration's endpoint and token. transport: nullptr for the default;
// commands pass ctx.http.
Client makeClient(const Config& config, std::shared_ptr<HttpTransport> transport = nullptr);

// Loads the configuration and makes the API client. When the configuration is unusable (Failed)
// or has no token (NotLoggedIn), it has printed why: the load error, or the not-logged-in line
// in red.
Reported<Client> loggedInClient(Context& ctx);

}  // namespace kest
