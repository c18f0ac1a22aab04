/*
 * Ties the commands to the project writer: paths come from the context's directory, and the two
 * helpers that can refuse a write print the reason themselves, so callers just stop, while
 * writeAIDockerfile returns its status unprinted.
 */
#include "commands/deploy_support.h"

#include "console/color.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "detect/dockerfile.h"
#include "detect/dockerignore.h"

namespace kest {

std::string projectDir(const Context& ctx) { return ctx.cwd.empty() ? std::string(".") : ctx.cwd; }

bool hasDockerfile(const Context& ctx) {
  return ProjectDir(projectDir(ctx)).look("Dockerfile") == ProjectEntry::File;
}

bool mayWriteProjectFile(Context& ctx, std::string_view name) {
  // A value here is the reason for refusal; empty means the write may go ahead. Deploy asks this
  // before the AI call.
  auto refused = refusedWrite(ProjectDir(projectDir(ctx)), name);
  if (!refused) return true;
  printFailure(ctx, writeFailureLine(*refused));
  return false;
}

Outcome ensureDockerignore(Context& ctx, const Project& project) {
  auto written = writeDockerignore(project, projectDir(ctx));
  if (!written) {
    if (written.error().refused()) {
      printFailure(ctx, writeFailureLine(written.error()));
      return Outcome::Failed;
    }
    printLine(ctx, Color::Yellow, "  ⚠ Không tạo được .dockerignore: " + written.error().detail);
  } else if (*written) {
    // A false value means nothing was written, which passes silently as Ok.
    printLine(ctx, Color::Green, "  ✓ .dockerignore đã tạo");
  }
  return Outcome::Ok;
}

WriteStatus writeAIDockerfile(Context& ctx, const std::string& dockerfile) {
  return writeDockerfileText(projectDir(ctx), dockerfile + "\n");
}

}  // namespace kest
