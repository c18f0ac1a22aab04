// The `update` command: replaces the installed tool with the current release.
#include "commands/actions.h"
#include "update/self_update.h"

namespace kest {

void runUpdate(Context& ctx, Session&, const Words&) { selfUpdate(ctx); }

}  // namespace kest
