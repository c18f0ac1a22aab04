#include "commands/version.h"

#include "commands/actions.h"
#include "core/context.h"
#include "core/version.h"

namespace kest {

std::string versionLine() {
  return "kest-container v" + std::string(Version) + " (" + std::string(BuildOS) + "/" +
         std::string(BuildArch) + ")\n";
}

void runVersion(Context& ctx, Session&, const Words&) { ctx.print(versionLine()); }

}  // namespace kest
