// Temporary definitions of the actions whose area is not built yet. Each area replaces its own
// definitions here by moving them into its file; the command table does not change.
#include "commands/placeholder.h"

#include <string>

#include "cli/help.h"
#include "commands/actions.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {

void printNotInThisBuild(Context& ctx, std::string_view command) {
  printLine(ctx, Color::Yellow, "  ⚠ Lệnh \"" + std::string(command) + "\" chưa có trong bản này");
}

}  // namespace kest
