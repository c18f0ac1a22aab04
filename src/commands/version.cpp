// version: the tool's version and the platform it was built for.
#include "core/version.h"
#include "commands/commands.h"
#include "console/document.h"
#include "core/context.h"

namespace kest {
namespace {

// "kest-container v1.2.1 (linux/amd64)\n" for the build's platform.
std::string versionLine() {
  return "kest-container v" + std::string(kVersion) + " (" + std::string(kBuildOS) + "/" +
         std::string(kBuildArch) + ")\n";
}

}  // namespace

Outcome runVersion(Context& ctx, Session&, const Words&) {
  if (ctx.jsonOutput) {
    printDocument(ctx, {{"version", std::string(kVersion)},
                        {"os", std::string(kBuildOS)},
                        {"arch", std::string(kBuildArch)}});
    return Outcome::Ok;
  }
  ctx.print(versionLine());
  return Outcome::Ok;
}

CommandDefinition versionCommand() {
  return {
      .use = "version",
      .shortHelp = "Xem phiên bản CLI",
      .rule = ArgRule::any(),
      .action = runVersion,
  };
}

}  // namespace kest
