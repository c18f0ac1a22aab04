#include "update/self_update.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "console/color.h"
#include "core/context.h"
#include "core/version.h"
#include "update/release_digest.h"
#include "update/release_name.h"
#include "update/sha256.h"
#include "update/temp_file.h"

namespace kest {
namespace {

// The digest file is one line; anything much longer is not one.
constexpr std::size_t kMaxDigestFileSize = 64 * 1024;

void fail(Context& ctx, const std::string& message) { printLine(ctx, Color::Red, "  ✕ " + message); }

std::string megabytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// The published digest of the release at `url`, or nothing after its failure line.
std::optional<std::string> fetchDigest(Context& ctx, HttpTransport& http, const std::string& url,
                                       const SelfUpdateOptions& options) {
  std::string text;
  auto fetched =
      download(http, url, options.timeLimit, [&](std::string_view piece) -> std::optional<std::string> {
        if (text.size() + piece.size() > kMaxDigestFileSize) return "digest file too large";
        text += piece;
        return std::nullopt;
      });
  if (!fetched) {
    fail(ctx, "Không tải được checksum: " + fetched.error().message);
    return std::nullopt;
  }
  if (fetched->status != 200) {
    fail(ctx, "Không tải được checksum: HTTP " + std::to_string(fetched->status));
    return std::nullopt;
  }
  if (fetched->bodyError) {
    fail(ctx, "Không tải được checksum: " + *fetched->bodyError);
    return std::nullopt;
  }
  auto digest = parseReleaseDigest(text);
  if (!digest) {
    fail(ctx, "Checksum không hợp lệ: " + digest.error().message);
    return std::nullopt;
  }
  return *digest;
}

// True when the downloaded file is the published release; prints the failure line otherwise.
bool verifyRelease(Context& ctx, HttpTransport& http, const std::string& url, const std::string& file,
                   const SelfUpdateOptions& options) {
  auto expected = fetchDigest(ctx, http, digestURL(url), options);
  if (!expected) return false;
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

void showInstalledVersion(Context& ctx, const std::string& executable) {
  ProcessSpec spec;
  spec.argv = {executable, "version"};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  auto result = ctx.procs.run(spec);
  if (result.started && result.exitCode == 0) ctx.print("  " + result.output + "\n");
}

}  // namespace

Outcome selfUpdate(Context& ctx, const SelfUpdateOptions& options) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "🔄 Kest Container CLI Update");
  ctx.print("\n");
  ctx.print("  Phiên bản hiện tại: v" + std::string(Version) + "\n");
  ctx.print("  OS/Arch: " + options.os + "/" + options.arch + "\n");
  ctx.print("\n");

  auto file = releaseFileName(options.os, options.arch);
  if (!file) {
    fail(ctx, "Không hỗ trợ OS/Arch: " + options.os + "/" + options.arch);
    return Outcome::Failed;
  }
  ctx.print("  Đang tải: " + cyan(ctx, *file) + " (HTTPS)\n");

  auto temp = TempFile::create(tempDirectory(ctx.env), "kest-container-update-");
  if (!temp) {
    fail(ctx, "Không tạo được temp file: " + temp.error().message);
    return Outcome::Failed;
  }

  const std::string url = releaseURL(downloadBaseURL(ctx.env), *file);
  const std::shared_ptr<HttpTransport> transport = transportOrDefault(ctx.http);
  HttpTransport& http = *transport;
  auto fetched =
      download(http, url, options.timeLimit, [&](std::string_view piece) -> std::optional<std::string> {
        if (Status s = temp->write(piece); !s) return s.error().message;
        return std::nullopt;
      });
  if (!fetched) {
    fail(ctx, "Tải thất bại: " + fetched.error().message);
    return Outcome::Failed;
  }
  if (fetched->status != 200) {
    fail(ctx, "Tải thất bại: HTTP " + std::to_string(fetched->status));
    return Outcome::Failed;
  }
  Status closed = temp->close();
  if (fetched->bodyError || !closed) {
    fail(ctx, "Lỗi ghi file: " + (fetched->bodyError ? *fetched->bodyError : closed.error().message));
    return Outcome::Failed;
  }
  ctx.print("  Đã tải: " + megabytes(fetched->bytes) + " MB\n");

  if (!verifyRelease(ctx, http, url, temp->path(), options)) return Outcome::Failed;

  ::chmod(temp->path().c_str(), 0755);

  auto executable = options.executablePath();
  if (!executable) {
    fail(ctx, "Không tìm được binary hiện tại: " + executable.error().message);
    return Outcome::Failed;
  }
  ctx.print("  Cập nhật: " + *executable + "\n");

  if (options.replace(temp->path(), *executable)) {
    temp->released();
  } else if (Status viaSudo = replaceWithSudo(ctx, temp->path(), *executable); !viaSudo) {
    fail(ctx, "Cập nhật thất bại: " + viaSudo.error().message);
    ctx.print("  Thử: sudo cp " + temp->path() + " " + *executable + "\n");
    temp->keep();
    return Outcome::Failed;
  }

  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Cập nhật thành công!");
  ctx.print("\n");
  showInstalledVersion(ctx, *executable);
  return Outcome::Ok;
}

}  // namespace kest
