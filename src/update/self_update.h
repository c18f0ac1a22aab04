// The `update` command's work: read the signature of the release for this platform first, whose
// trusted comment (signed with the release key this build trusts) must name that release file
// and a version newer than the running one; then download the release (at most 256 MiB), verify
// its signature, its published SHA-256 digest and that it runs here, and install it in place of
// the running executable, keeping the replaced one for `update --rollback`.
#pragma once
#include <chrono>
#include <cstdint>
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
#include "update/update_steps.h"

namespace kest {

struct Context;

// The largest release a download takes: far above the program's size, far below what would fill
// a disk.
inline constexpr std::uint64_t kMaxReleaseBytes = std::uint64_t{256} << 20;

// What the command works on; the defaults are the real ones. Tests point them elsewhere
// (a copy of a program in a temporary directory rather than the test itself).
struct SelfUpdateOptions {
  std::string os{kBuildOS};
  std::string arch{kBuildArch};
  std::chrono::milliseconds timeLimit = kDownloadTimeLimit;
  std::uint64_t maxReleaseBytes = kMaxReleaseBytes;
  // The running program's version: a release must be newer (the same with `reinstall`).
  std::string currentVersion{kVersion};
  // `update --force`: the release of the running version is installed again (never an older one).
  bool reinstall = false;
  std::function<Result<std::string>()> executablePath = runningExecutablePath;
  // Tried first; on failure the sudo fallback runs.
  std::function<Status(const std::string& source, const std::string& target)> replace = replaceExecutable;
  // The package that owns the installed program, if any (then the package manager updates it).
  std::function<std::optional<std::string>(Context&, const std::string& path)> packageOwner = owningPackage;
  // The minisign public key a release must be signed with.
  std::string trustedKey{releasePublicKey()};
};

// Prints nothing: each step goes to `report` as it happens (update_steps.h), the last one saying
// how the run ended.
Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options, const UpdateReport& report);

// `update --rollback`: puts back the program the last update replaced ("<path>.old"); the
// current one takes its place as "<path>.old". Reports its steps like selfUpdate.
Outcome rollbackUpdate(Context& ctx, const SelfUpdateOptions& options, const UpdateReport& report);

}  // namespace kest
