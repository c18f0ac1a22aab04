// The `update` command's work: download the release for this platform, verify it against the
// published SHA-256 digest and install it in place of the running executable.
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "core/outcome.h"
#include "core/result.h"
#include "core/version.h"
#include "update/download.h"
#include "update/executable_path.h"
#include "update/replace_executable.h"

namespace kest {

struct Context;

// What the command works on; the defaults are the real ones. Tests point them elsewhere
// (a copy of a program in a temporary directory rather than the test itself).
struct SelfUpdateOptions {
  std::string os{BuildOS};
  std::string arch{BuildArch};
  std::chrono::milliseconds timeLimit = kDownloadTimeLimit;
  std::function<Result<std::string>()> executablePath = runningExecutablePath;
  // Tried first; on failure the sudo fallback runs.
  std::function<Status(const std::string& source, const std::string& target)> replace = replaceExecutable;
};

Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options = {});

}  // namespace kest
