#include "update/self_update.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/version.h"
#include "update/executable_format.h"
#include "update/minisign.h"
#include "update/package_owner.h"
#include "update/release_digest.h"
#include "update/release_name.h"
#include "update/sha256.h"
#include "update/temp_file.h"
#include "update/trusted_comment.h"

namespace kest {
namespace {

// The digest and signature files are a few lines; anything much longer is not one.
constexpr std::size_t kMaxSmallFileSize = 64 * 1024;
// How long the downloaded program may take to print its version before it is refused.
constexpr std::chrono::seconds kVersionTimeLimit{15};

using namespace update_step;

void fail(const UpdateReport& report, UpdateProblem problem, std::string detail = {}) {
  report(Failed{problem, std::move(detail)});
}

// A download that got no reply: `problem`, or Stopped when the user stopped it.
void failDownload(const UpdateReport& report, UpdateProblem problem, const Error& error) {
  if (error.kind == ErrorKind::Interrupted) return report(Stopped{});
  fail(report, problem, error.message);
}

// The text of a small file published beside the release (its digest, its signature), or
// nothing after the failure `failure` (`noReply` when no reply came at all) was reported.
std::optional<std::string> fetchSmallFile(const UpdateReport& report, HttpTransport& http,
                                          const std::string& url, const SelfUpdateOptions& options,
                                          UpdateProblem failure, UpdateProblem noReply) {
  std::string text;
  auto fetched =
      download(http, url, options.timeLimit, [&](std::string_view piece) -> std::optional<std::string> {
        if (text.size() + piece.size() > kMaxSmallFileSize) return "file too large";
        text += piece;
        return std::nullopt;
      });
  if (!fetched) {
    failDownload(report, noReply, fetched.error());
    return std::nullopt;
  }
  if (fetched->status != 200) {
    fail(report, failure, "HTTP " + std::to_string(fetched->status));
    return std::nullopt;
  }
  if (fetched->bodyError) {
    fail(report, failure, *fetched->bodyError);
    return std::nullopt;
  }
  return text;
}

// The release's signature, by the trusted key, whose trusted comment names the release.
struct SignedRelease {
  MinisignPublicKey key;
  MinisignSignature signature;
  ReleaseClaim claim;
};

void refuseSignature(const UpdateReport& report, std::string why) {
  fail(report, UpdateProblem::SignatureInvalid, std::move(why));
}

// The signature of the release `file` at `url`, read before the release itself: it must be by
// the trusted key and its trusted comment (which that key signed) must name `file` and a
// version newer than the running one, or the same one for a reinstall. Otherwise the outcome,
// its step reported: the running version is already the newest (Ok), or a failure.
Reported<SignedRelease> readSignature(const UpdateReport& report, HttpTransport& http, const std::string& url,
                                      const std::string& file, const SelfUpdateOptions& options) {
  // The first request to the download site: a site that cannot be reached fails as the download.
  auto text = fetchSmallFile(report, http, url + ".minisig", options, UpdateProblem::SignatureUnavailable,
                             UpdateProblem::DownloadFailed);
  if (!text) return Outcome::Failed;
  auto key = parseMinisignPublicKey(options.trustedKey);
  if (!key) {
    fail(report, UpdateProblem::ReleaseKeyInvalid, key.error().message);
    return Outcome::Failed;
  }
  auto signature = parseMinisignSignature(*text);
  if (!signature) {
    refuseSignature(report, signature.error().message);
    return Outcome::Failed;
  }
  if (Status verified = verifyMinisignComment(*key, *signature); !verified) {
    refuseSignature(report, verified.error().message);
    return Outcome::Failed;
  }
  auto claim = parseTrustedComment(signature->trustedComment);
  if (!claim) {
    refuseSignature(report, claim.error().message);
    return Outcome::Failed;
  }
  if (claim->file != file) {
    refuseSignature(report, "the trusted comment names the file " + claim->file + ", not " + file);
    return Outcome::Failed;
  }
  auto running = parseReleaseVersion(options.currentVersion);
  if (!running) {
    fail(report, UpdateProblem::CurrentVersionUnreadable, options.currentVersion);
    return Outcome::Failed;
  }
  const int order = compareReleaseVersions(claim->version, *running);
  std::string offered =
      claim->versionText.starts_with('v') ? claim->versionText.substr(1) : claim->versionText;
  if (order < 0) {
    report(OlderRelease{std::move(offered), options.currentVersion});
    return Outcome::Failed;
  }
  if (order == 0 && !options.reinstall) {
    report(AlreadyNewest{std::move(offered)});
    return Outcome::Ok;
  }
  return SignedRelease{*key, std::move(*signature), std::move(*claim)};
}

// True when the downloaded file is the published release; reports the failure otherwise.
bool verifyDigest(const UpdateReport& report, HttpTransport& http, const std::string& url,
                  const std::string& file, const SelfUpdateOptions& options) {
  auto text = fetchSmallFile(report, http, digestURL(url), options, UpdateProblem::DigestUnavailable,
                             UpdateProblem::DigestUnavailable);
  if (!text) return false;
  auto expected = parseReleaseDigest(*text);
  if (!expected) {
    fail(report, UpdateProblem::DigestInvalid, expected.error().message);
    return false;
  }
  auto actual = sha256FileHex(file);
  if (!actual) {
    fail(report, UpdateProblem::DigestUnchecked, actual.error().message);
    return false;
  }
  if (*actual != *expected) {
    fail(report, UpdateProblem::DigestMismatch);
    return false;
  }
  return true;
}

// `<program> version`, its output captured.
ProcessResult askVersion(Context& ctx, const std::string& program, std::chrono::milliseconds limit) {
  ProcessSpec spec;
  spec.argv = {program, "version"};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  spec.timeLimit = limit;
  return ctx.procs.run(spec);
}

// True when the program at `file` is built for this machine and answers `version` with a
// version line of this tool; reports the failure otherwise.
bool verifyRunnable(Context& ctx, const UpdateReport& report, const std::string& file,
                    const SelfUpdateOptions& options) {
  auto notRunnable = [&](std::string why) {
    fail(report, UpdateProblem::NotRunnable, std::move(why));
    return false;
  };
  if (Status format = checkExecutableFormat(file, options.arch); !format) {
    return notRunnable(format.error().message);
  }
  auto result = askVersion(ctx, file, kVersionTimeLimit);
  if (!result.started) return notRunnable(result.startError);
  if (result.timedOut || result.exitCode != 0) {
    return notRunnable("`version` " + (result.timedOut
                                           ? std::string("did not finish")
                                           : "exited with status " + std::to_string(result.exitCode)));
  }
  if (!result.output.starts_with("kest-container v")) return notRunnable("`version` printed no version line");
  return true;
}

// What the installed program answers to `version`, when it answers.
std::optional<std::string> installedVersion(Context& ctx, const std::string& executable) {
  auto result = askVersion(ctx, executable, std::chrono::milliseconds(0));
  if (result.started && result.exitCode == 0) return result.output;
  return std::nullopt;
}

// True when a package of the system owns the installed program: the package manager updates it,
// not this command (it would be overwritten again, or its files would no longer match). Reports
// which package. An unknown path is reported later, where the path is needed.
bool managedByPackage(Context& ctx, const UpdateReport& report, const SelfUpdateOptions& options,
                      const Result<std::string>& executable) {
  if (!executable) return false;
  auto package = options.packageOwner(ctx, *executable);
  if (!package) return false;
  report(ManagedByPackage{*executable, *package});
  return true;
}

// How `source` was installed: moved into place, or copied (through sudo) and still there.
enum class Installed { Moved, Copied };

// Puts `source` in place of `target`, keeping what was there as "<target>.old"; through sudo
// when the directory cannot be written. A failed attempt without sudo leaves `target` and
// "<target>.old" as they were.
Result<Installed> installKeepingPrevious(Context& ctx, const UpdateReport& report, const std::string& source,
                                         const std::string& target, const SelfUpdateOptions& options) {
  if (auto previous = PreviousProgram::hold(target)) {
    if (options.replace(source, target)) {
      if (Status kept = previous->keep(); !kept) report(PreviousNotKept{kept.error().message});
      return Installed::Moved;
    }
  }
  if (Status viaSudo = replaceWithSudo(ctx, source, target); !viaSudo) return viaSudo.error();
  return Installed::Copied;
}

}  // namespace

Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options, const UpdateReport& report) {
  report(UpdateStarted{options.currentVersion, options.os, options.arch});
  const auto executable = options.executablePath();
  if (managedByPackage(ctx, report, options, executable)) return Outcome::Failed;

  auto file = releaseFileName(options.os, options.arch);
  if (!file) {
    fail(report, UpdateProblem::UnsupportedPlatform, options.os + "/" + options.arch);
    return Outcome::Failed;
  }
  const std::string url = releaseURL(downloadBaseURL(ctx.env), *file);
  report(Downloading{*file, url.starts_with("https://")});

  const std::shared_ptr<HttpTransport> transport = transportOrDefault(ctx.http);
  HttpTransport& http = *transport;
  // The signature first: it says which version the release is, so an older one, or the running
  // one again, is never downloaded.
  auto release = readSignature(report, http, url, *file, options);
  if (!release) return release.outcome();

  auto temp = TempFile::create(tempDirectory(ctx.env), "kest-container-update-");
  if (!temp) {
    fail(report, UpdateProblem::TempFileFailed, temp.error().message);
    return Outcome::Failed;
  }
  auto fetched = download(
      http, url, options.timeLimit,
      [&](std::string_view piece) -> std::optional<std::string> {
        if (Status s = temp->write(piece); !s) return s.error().message;
        return std::nullopt;
      },
      options.maxReleaseBytes);
  if (!fetched) {
    failDownload(report, UpdateProblem::DownloadFailed, fetched.error());
    return Outcome::Failed;
  }
  if (fetched->status != 200) {
    fail(report, UpdateProblem::DownloadFailed, "HTTP " + std::to_string(fetched->status));
    return Outcome::Failed;
  }
  if (fetched->tooLarge) {
    fail(report, UpdateProblem::DownloadFailed, *fetched->bodyError);
    return Outcome::Failed;
  }
  Status closed = temp->close();
  if (fetched->bodyError || !closed) {
    fail(report, UpdateProblem::WriteFailed,
         fetched->bodyError ? *fetched->bodyError : closed.error().message);
    return Outcome::Failed;
  }
  report(Downloaded{fetched->bytes});

  // Nothing of the download is trusted, or run, before its signature holds.
  if (Status verified = verifyMinisignFileSignature(release->key, release->signature, temp->path());
      !verified) {
    refuseSignature(report, verified.error().message);
    return Outcome::Failed;
  }
  if (!verifyDigest(report, http, url, temp->path(), options)) return Outcome::Failed;
  ::chmod(temp->path().c_str(), 0755);
  if (!verifyRunnable(ctx, report, temp->path(), options)) return Outcome::Failed;

  if (!executable) {
    fail(report, UpdateProblem::ExecutableUnknown, executable.error().message);
    return Outcome::Failed;
  }
  report(Installing{*executable});

  auto installed = installKeepingPrevious(ctx, report, temp->path(), *executable, options);
  if (!installed) {
    report(InstallFailed{installed.error().message, temp->path(), *executable});
    temp->keep();
    return Outcome::Failed;
  }
  if (*installed == Installed::Moved) temp->released();

  report(Updated{installedVersion(ctx, *executable)});
  return Outcome::Ok;
}

Outcome rollbackUpdate(Context& ctx, const SelfUpdateOptions& options, const UpdateReport& report) {
  report(RollbackStarted{options.currentVersion});
  const auto executable = options.executablePath();
  if (managedByPackage(ctx, report, options, executable)) return Outcome::Failed;
  if (!executable) {
    fail(report, UpdateProblem::ExecutableUnknown, executable.error().message);
    return Outcome::Failed;
  }
  const std::string previous = previousProgramPath(*executable);
  struct stat info {};
  if (::stat(previous.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fail(report, UpdateProblem::NoPreviousProgram, previous);
    return Outcome::Failed;
  }
  if (Status format = checkExecutableFormat(previous, options.arch); !format) {
    fail(report, UpdateProblem::PreviousNotRunnable, format.error().message);
    return Outcome::Failed;
  }
  report(Restoring{previous, *executable});

  // The two programs change places, so a second rollback undoes the first.
  if (auto restored = installKeepingPrevious(ctx, report, previous, *executable, options); !restored) {
    fail(report, UpdateProblem::RestoreFailed, restored.error().message);
    return Outcome::Failed;
  }

  report(RolledBack{installedVersion(ctx, *executable)});
  return Outcome::Ok;
}

}  // namespace kest
