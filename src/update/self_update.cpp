#include "update/self_update.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/color.h"
#include "console/sanitize.h"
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

void fail(Context& ctx, const std::string& message) { printLine(ctx, Color::Red, "  ✕ " + message); }

std::string megabytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// The text of a small file published beside the release (its digest, its signature), or
// nothing after a failure line that starts with `failure` (`noReply` when no reply came at all).
std::optional<std::string> fetchSmallFile(Context& ctx, HttpTransport& http, const std::string& url,
                                          const SelfUpdateOptions& options, const std::string& failure,
                                          const std::string& noReply) {
  std::string text;
  auto fetched =
      download(http, url, options.timeLimit, [&](std::string_view piece) -> std::optional<std::string> {
        if (text.size() + piece.size() > kMaxSmallFileSize) return "file too large";
        text += piece;
        return std::nullopt;
      });
  if (!fetched) {
    fail(ctx, noReply + ": " + fetched.error().message);
    return std::nullopt;
  }
  if (fetched->status != 200) {
    fail(ctx, failure + ": HTTP " + std::to_string(fetched->status));
    return std::nullopt;
  }
  if (fetched->bodyError) {
    fail(ctx, failure + ": " + *fetched->bodyError);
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

void refuseSignature(Context& ctx, const std::string& why) {
  fail(ctx, "Chữ ký không hợp lệ: " + sanitizeText(why));
}

// The signature of the release `file` at `url`, read before the release itself: it must be by
// the trusted key and its trusted comment (which that key signed) must name `file` and a
// version newer than the running one, or the same one for a reinstall. Otherwise the outcome,
// its line printed: the running version is already the newest (Ok), or a failure.
Reported<SignedRelease> readSignature(Context& ctx, HttpTransport& http, const std::string& url,
                                      const std::string& file, const SelfUpdateOptions& options) {
  // The first request to the download site: a site that cannot be reached fails as the download.
  auto text = fetchSmallFile(ctx, http, url + ".minisig", options, "Không tải được chữ ký", "Tải thất bại");
  if (!text) return Outcome::Failed;
  auto key = parseMinisignPublicKey(options.trustedKey);
  if (!key) {
    fail(ctx, "Khóa phát hành không hợp lệ: " + key.error().message);
    return Outcome::Failed;
  }
  auto signature = parseMinisignSignature(*text);
  if (!signature) {
    refuseSignature(ctx, signature.error().message);
    return Outcome::Failed;
  }
  if (Status verified = verifyMinisignComment(*key, *signature); !verified) {
    refuseSignature(ctx, verified.error().message);
    return Outcome::Failed;
  }
  auto claim = parseTrustedComment(signature->trustedComment);
  if (!claim) {
    refuseSignature(ctx, claim.error().message);
    return Outcome::Failed;
  }
  if (claim->file != file) {
    refuseSignature(ctx, "the trusted comment names the file " + claim->file + ", not " + file);
    return Outcome::Failed;
  }
  auto running = parseReleaseVersion(options.currentVersion);
  if (!running) {
    fail(ctx, "Phiên bản hiện tại không đọc được: v" + options.currentVersion);
    return Outcome::Failed;
  }
  const int order = compareReleaseVersions(claim->version, *running);
  const std::string offered =
      sanitizeText(claim->versionText.starts_with('v') ? claim->versionText.substr(1) : claim->versionText);
  if (order < 0) {
    fail(ctx, "Bản phát hành v" + offered + " cũ hơn phiên bản hiện tại v" + options.currentVersion +
                  ", không cài đặt");
    return Outcome::Failed;
  }
  if (order == 0 && !options.reinstall) {
    printLine(ctx, Color::Green,
              "  ✓ Đã là phiên bản mới nhất (v" + offered + "). Cài lại: kest-container update --force");
    return Outcome::Ok;
  }
  return SignedRelease{*key, std::move(*signature), std::move(*claim)};
}

// True when the downloaded file is the published release; prints the failure line otherwise.
bool verifyDigest(Context& ctx, HttpTransport& http, const std::string& url, const std::string& file,
                  const SelfUpdateOptions& options) {
  auto text = fetchSmallFile(ctx, http, digestURL(url), options, "Không tải được checksum",
                             "Không tải được checksum");
  if (!text) return false;
  auto expected = parseReleaseDigest(*text);
  if (!expected) {
    fail(ctx, "Checksum không hợp lệ: " + expected.error().message);
    return false;
  }
  auto actual = sha256FileHex(file);
  if (!actual) {
    fail(ctx, "Không kiểm tra được checksum: " + actual.error().message);
    return false;
  }
  if (*actual != *expected) {
    fail(ctx, "Checksum SHA-256 không khớp, file tải về bị hỏng hoặc bị thay đổi");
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
// version line of this tool; prints the failure line otherwise.
bool verifyRunnable(Context& ctx, const std::string& file, const SelfUpdateOptions& options) {
  const std::string failure = "File tải về không chạy được trên máy này: ";
  if (Status format = checkExecutableFormat(file, options.arch); !format) {
    fail(ctx, failure + format.error().message);
    return false;
  }
  auto result = askVersion(ctx, file, kVersionTimeLimit);
  if (!result.started) {
    fail(ctx, failure + result.startError);
    return false;
  }
  if (result.timedOut || result.exitCode != 0) {
    fail(ctx, failure + "`version` " +
                  (result.timedOut ? std::string("did not finish")
                                   : "exited with status " + std::to_string(result.exitCode)));
    return false;
  }
  if (!result.output.starts_with("kest-container v")) {
    fail(ctx, failure + "`version` printed no version line");
    return false;
  }
  return true;
}

void showInstalledVersion(Context& ctx, const std::string& executable) {
  auto result = askVersion(ctx, executable, std::chrono::milliseconds(0));
  if (result.started && result.exitCode == 0) ctx.print("  " + result.output + "\n");
}

void printHeader(Context& ctx, const SelfUpdateOptions& options) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "🔄 Kest Container CLI Update");
  ctx.print("\n");
  ctx.print("  Phiên bản hiện tại: v" + options.currentVersion + "\n");
}

// True when a package of the system owns the installed program: the package manager updates it,
// not this command (it would be overwritten again, or its files would no longer match). Prints
// the line that says how. An unknown path is reported later, where the path is needed.
bool managedByPackage(Context& ctx, const SelfUpdateOptions& options, const Result<std::string>& executable) {
  if (!executable) return false;
  auto package = options.packageOwner(ctx, *executable);
  if (!package) return false;
  fail(ctx, *executable + " thuộc gói " + *package +
                " của trình quản lý gói hệ thống; cập nhật bằng: sudo apt update && sudo apt install "
                "--only-upgrade " +
                *package);
  return true;
}

// How `source` was installed: moved into place, or copied (through sudo) and still there.
enum class Installed { Moved, Copied };

// Puts `source` in place of `target`, keeping what was there as "<target>.old"; through sudo
// when the directory cannot be written. A failed attempt without sudo leaves `target` and
// "<target>.old" as they were.
Result<Installed> installKeepingPrevious(Context& ctx, const std::string& source, const std::string& target,
                                         const SelfUpdateOptions& options) {
  if (auto previous = PreviousProgram::hold(target)) {
    if (options.replace(source, target)) {
      if (Status kept = previous->keep(); !kept) {
        printLine(ctx, Color::Yellow, "  ⚠ Không giữ được phiên bản cũ: " + kept.error().message);
      }
      return Installed::Moved;
    }
  }
  if (Status viaSudo = replaceWithSudo(ctx, source, target); !viaSudo) return viaSudo.error();
  return Installed::Copied;
}

}  // namespace

Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options) {
  printHeader(ctx, options);
  ctx.print("  OS/Arch: " + options.os + "/" + options.arch + "\n");
  ctx.print("\n");
  const auto executable = options.executablePath();
  if (managedByPackage(ctx, options, executable)) return Outcome::Failed;

  auto file = releaseFileName(options.os, options.arch);
  if (!file) {
    fail(ctx, "Không hỗ trợ OS/Arch: " + options.os + "/" + options.arch);
    return Outcome::Failed;
  }
  const std::string url = releaseURL(downloadBaseURL(ctx.env), *file);
  ctx.print("  Đang tải: " + cyan(ctx, *file) + " " +
            (url.starts_with("https://") ? std::string("(HTTPS)") : yellow(ctx, "(HTTP, không mã hóa)")) +
            "\n");

  const std::shared_ptr<HttpTransport> transport = transportOrDefault(ctx.http);
  HttpTransport& http = *transport;
  // The signature first: it says which version the release is, so an older one, or the running
  // one again, is never downloaded.
  auto release = readSignature(ctx, http, url, *file, options);
  if (!release) return release.outcome();

  auto temp = TempFile::create(tempDirectory(ctx.env), "kest-container-update-");
  if (!temp) {
    fail(ctx, "Không tạo được temp file: " + temp.error().message);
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
    fail(ctx, "Tải thất bại: " + fetched.error().message);
    return Outcome::Failed;
  }
  if (fetched->status != 200) {
    fail(ctx, "Tải thất bại: HTTP " + std::to_string(fetched->status));
    return Outcome::Failed;
  }
  if (fetched->tooLarge) {
    fail(ctx, "Tải thất bại: " + *fetched->bodyError);
    return Outcome::Failed;
  }
  Status closed = temp->close();
  if (fetched->bodyError || !closed) {
    fail(ctx, "Lỗi ghi file: " + (fetched->bodyError ? *fetched->bodyError : closed.error().message));
    return Outcome::Failed;
  }
  ctx.print("  Đã tải: " + megabytes(fetched->bytes) + " MB\n");

  // Nothing of the download is trusted, or run, before its signature holds.
  if (Status verified = verifyMinisignFileSignature(release->key, release->signature, temp->path());
      !verified) {
    refuseSignature(ctx, verified.error().message);
    return Outcome::Failed;
  }
  if (!verifyDigest(ctx, http, url, temp->path(), options)) return Outcome::Failed;
  ::chmod(temp->path().c_str(), 0755);
  if (!verifyRunnable(ctx, temp->path(), options)) return Outcome::Failed;

  if (!executable) {
    fail(ctx, "Không tìm được binary hiện tại: " + executable.error().message);
    return Outcome::Failed;
  }
  ctx.print("  Cập nhật: " + *executable + "\n");

  auto installed = installKeepingPrevious(ctx, temp->path(), *executable, options);
  if (!installed) {
    fail(ctx, "Cập nhật thất bại: " + installed.error().message);
    ctx.print("  Thử: sudo cp " + temp->path() + " " + *executable + "\n");
    temp->keep();
    return Outcome::Failed;
  }
  if (*installed == Installed::Moved) temp->released();

  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Cập nhật thành công!");
  ctx.print("\n");
  showInstalledVersion(ctx, *executable);
  return Outcome::Ok;
}

Outcome rollbackUpdate(Context& ctx, const SelfUpdateOptions& options) {
  printHeader(ctx, options);
  ctx.print("\n");
  const auto executable = options.executablePath();
  if (managedByPackage(ctx, options, executable)) return Outcome::Failed;
  if (!executable) {
    fail(ctx, "Không tìm được binary hiện tại: " + executable.error().message);
    return Outcome::Failed;
  }
  const std::string previous = previousProgramPath(*executable);
  struct stat info {};
  if (::stat(previous.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fail(ctx, "Không có phiên bản trước để khôi phục: " + previous);
    return Outcome::Failed;
  }
  if (Status format = checkExecutableFormat(previous, options.arch); !format) {
    fail(ctx, "Phiên bản trước không chạy được trên máy này: " + format.error().message);
    return Outcome::Failed;
  }
  ctx.print("  Khôi phục: " + previous + " → " + *executable + "\n");

  // The two programs change places, so a second rollback undoes the first.
  if (auto restored = installKeepingPrevious(ctx, previous, *executable, options); !restored) {
    fail(ctx, "Khôi phục thất bại: " + restored.error().message);
    return Outcome::Failed;
  }

  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Đã khôi phục phiên bản trước!");
  ctx.print("\n");
  showInstalledVersion(ctx, *executable);
  return Outcome::Ok;
}

}  // namespace kest
