// What an update or a rollback does, as values: selfUpdate and rollbackUpdate report each step
// as it happens (a download may take a while, sudo may ask for a password between two steps),
// and the update command prints them (src/commands/update.cpp). A `why` is the English message
// of the layer below; texts from outside (the signed comment's words, a version it names) come
// as they were received and are made safe where they are printed.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace kest {

// Why a run stopped, when one line with an optional detail says it.
enum class UpdateProblem {
  UnsupportedPlatform,       // detail: "<os>/<arch>"
  DownloadFailed,            // the site cannot be reached, or the release's download failed
  SignatureUnavailable,      // the .minisig answered with another status, or its body failed
  ReleaseKeyInvalid,         // the key this build trusts does not parse
  SignatureInvalid,          // detail from outside: the signature or its comment is refused
  CurrentVersionUnreadable,  // detail: the running version
  TempFileFailed,
  WriteFailed,
  DigestUnavailable,
  DigestInvalid,
  DigestUnchecked,    // the downloaded file could not be read to hash it
  DigestMismatch,     // no detail
  NotRunnable,        // the download is not a program for this machine
  ExecutableUnknown,  // where the running program is cannot be found
  NoPreviousProgram,  // detail: the path a rollback looked for
  PreviousNotRunnable,
  RestoreFailed,
};

namespace update_step {

struct UpdateStarted {
  std::string currentVersion;
  std::string os;
  std::string arch;
};
struct RollbackStarted {
  std::string currentVersion;
};
// A package of the system owns the program: its package manager updates it. Ends the run.
struct ManagedByPackage {
  std::string executable;
  std::string package;
};
// The release file about to be fetched (its signature first).
struct Downloading {
  std::string file;
  bool https = false;
};
// The signed release is the running version: nothing to do. Ends the run (Ok).
struct AlreadyNewest {
  std::string version;  // as the signed comment spells it, without a leading "v"
};
// The signed release is older than the running version. Ends the run.
struct OlderRelease {
  std::string offered;  // as the signed comment spells it, without a leading "v"
  std::string current;
};
struct Downloaded {
  std::uint64_t bytes = 0;
};
// The verified download is about to replace the program at `executable`.
struct Installing {
  std::string executable;
};
struct Restoring {
  std::string previous;
  std::string executable;
};
// The replaced program could not be kept as "<path>.old"; the install goes on.
struct PreviousNotKept {
  std::string why;
};
// Installing failed; the verified download is kept at `download` for a manual copy.
struct InstallFailed {
  std::string why;
  std::string download;
  std::string executable;
};
struct Failed {
  UpdateProblem problem;
  std::string detail;
};
// A download was stopped with Ctrl-C (in the interactive shell). Ends the run; nothing to say.
struct Stopped {};
// The run's end: what the installed program answered to `version`, when it answered.
struct Updated {
  std::optional<std::string> versionLine;
};
struct RolledBack {
  std::optional<std::string> versionLine;
};

}  // namespace update_step

using UpdateStep =
    std::variant<update_step::UpdateStarted, update_step::RollbackStarted, update_step::ManagedByPackage,
                 update_step::Downloading, update_step::AlreadyNewest, update_step::OlderRelease,
                 update_step::Downloaded, update_step::Installing, update_step::Restoring,
                 update_step::PreviousNotKept, update_step::InstallFailed, update_step::Failed,
                 update_step::Stopped, update_step::Updated, update_step::RolledBack>;

// Receives each step as it happens.
using UpdateReport = std::function<void(const UpdateStep&)>;

}  // namespace kest
