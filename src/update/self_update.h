// The `update` command's work: download the release for this platform, verify its minisign
// signature against the release key this build trusts, its published SHA-256 digest and that it
// runs here, and install it in place of the running executable, keeping the replaced one for
// `update --rollback`.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/outcome.h"
#include "core/result.h"
#include "core/version.h"
#include "update/download.h"
#include "update/executable_path.h"
#include "update/minisign.h"
#include "update/package_owner.h"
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
  // The package that owns the installed program, if any (then the package manager updates it).
  std::function<std::optional<std::string>(Context&, const std::string& path)> packageOwner = owningPackage;
  // The minisign public key a release must be signed with.
  std::string trustedKey{releasePublicKey()};
};

Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options = {});

// `update --rollback`: puts back the program the last update replaced ("<path>.old"); the
// current one takes its place as "<path>.old".
Outcome rollbackUpdate(Context& ctx, const SelfUpdateOptions& options = {});

}  // namespace kest
