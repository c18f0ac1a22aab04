// The one red line of a failed call, and the outcome it gives the command.
#pragma once
#include <string_view>

#include "core/outcome.h"

namespace kest {

struct Context;

// Prints "<prefix><message>" in red (nothing for an exchange stopped with Ctrl-C); the outcome
// is NotLoggedIn for a refused token, else Failed.
Outcome reportError(Context& ctx, const Error& error, std::string_view prefix = "✕ ");

// The refusal of --output json by a command that is a conversation (`what`: "the interactive
// shell"): one line on standard error, Failed.
Outcome refuseJsonOutput(Context& ctx, std::string_view what);

}  // namespace kest
