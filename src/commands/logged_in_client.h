// The guard of commands that need a signed-in user.
#pragma once

#include "api/client.h"
#include "core/outcome.h"

namespace kest {

struct Context;

// Loads the configuration and makes the API client. When the configuration is unusable (Failed)
// or has no token (NotLoggedIn), it has printed why: the load error, or the not-logged-in line
// in red.
Reported<Client> loggedInClient(Context& ctx);

}  // namespace kest
