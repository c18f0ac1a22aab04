#include "commands/deploy_support.h"

#include <sys/stat.h>

#include "core/context.h"

namespace kest {

std::string projectDir(const Context& ctx) { return ctx.cwd.empty() ? std::string(".") : ctx.cwd; }

bool hasDockerfile(const Context& ctx) {
  struct stat st {};
  return ::stat(ctx.path("Dockerfile").c_str(), &st) == 0;
}

}  // namespace kest
