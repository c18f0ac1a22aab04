// The interactive shell: what kest-container does without a command. It reads lines through
// the terminal's one shared reader (so a chat started from here reads on from the same input)
// until the end of input, a quit word, or a chat's quit word, and runs the commands of the
// table it is handed.
#pragma once

#include "core/command_definition.h"

namespace kest {

void runShell(Context& ctx, Session& session, const CommandTable& table);

}  // namespace kest
