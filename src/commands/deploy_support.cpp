/*
 * Finds the project directory, tests it for a Dockerfile, and reports a .dockerignore write
 * without returning its failure to the caller.
 */
#include "commands/deploy_support.h"

#include <sys/stat.h>

#include "console/color.h"
#include "core/context.h"
#include "detect/dockerignore.h"

namespace kest {

std::string projectDir(const Context& ctx) { return ctx.cwd.empty() ? std::string(".") : ctx.cwd; }

bool hasDockerfile(const Context& ctx) {
  struct stat st {};
  // stat follows links, so a dangling Dockerfile link counts as missing.
  return ::stat(ctx.path("Dockerfile").c_str(), &st) == 0;
}

void ensureDockerignore(Context& ctx, const Project& project) {
  // Three results: an error warns, true announces the file, false prints nothing.
  auto written = writeDockerignore(project, projectDir(ctx));
  if (!written) {
    printLine(ctx, Color::Yellow, "  ⚠ Không tạo được .dockerignore: " + written.error().message);
  } else if (*written) {
    printLine(ctx, Color::Green, "  ✓ .dockerignore đã tạo");
  }
}

}  // namespace kest
