// The one red line of a failed call, and the outcome it gives the command.
#pragma once
#include <string_view>

#include "core/outcome.h"

namespace kest {

struct Context;

// Prints the failure line (console/failure_line.h) "<lead><message>": `lead` is what comes
// before the error's message, with the line's indent ("  Deploy thất bại: " gives "  ✕ Deploy
// thất bại: <message>"). An exchange stopped with Ctrl-C prints nothing. The outcome is
// NotLoggedIn for a refused token, else Failed.
Outcome reportError(Context& ctx, const Error& error, std::string_view lead = "");
// The same in the chat and the interactive shell (✗).
Outcome reportChatError(Context& ctx, const Error& error, std::string_view lead = "");

// The refusal of --output json by a command that is a conversation (`what`: "the interactive
// shell"): one line on standard error, Failed.
Outcome refuseJsonOutput(Context& ctx, std::string_view what);

}  // namespace kest
