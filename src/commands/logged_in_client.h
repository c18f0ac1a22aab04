// The guard of commands that need a signed-in user.
#pragma once
#include <optional>

#include "api/client.h"

namespace kest {

struct Context;

// Loads the configuration and makes the API client; nothing (after printing why: the load
// error, or the not-logged-in line in red) when the configuration is unusable or has no token.
std::optional<Client> loggedInClient(Context& ctx);

}  // namespace kest
