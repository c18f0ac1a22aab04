// update: replaces the installed tool with the current release when it is newer (or, with
// --force, the same version again), or puts back the one the last update replaced. The work is
// update/'s (self_update.h); every text the command prints is here, one per step it reports.
#include "commands/update.h"

#include <cstdio>

#include "commands/commands.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/session.h"

namespace kest {
namespace {

// Turns the steps of an update or a rollback into text on the terminal. runUpdate picks the run
// from the flags, and runSelfUpdate and runRollback hand the work to the updater together with a
// callback from printer. The updater calls back with one UpdateStep at a time, and StepPrinter
// prints the text for that step's type. Printing has no say in the result: the outcome returned is
// the updater's own.
const Flag<bool> rollbackFlag{"rollback", 0, "Khôi phục phiên bản trước lần cập nhật gần nhất"};
const Flag<bool> forceFlag{"force", 0,
                           "Cài lại cả khi đã là phiên bản mới nhất (không bao giờ cài bản cũ hơn)"};

// The words before a failure's detail.
std::string failureText(UpdateProblem problem, const std::string& detail) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new UpdateProblem. The return after it covers a value outside the list by giving the bare
  // detail.
  switch (problem) {
    case UpdateProblem::UnsupportedPlatform:
      return "Không hỗ trợ OS/Arch: " + detail;
    case UpdateProblem::DownloadFailed:
      return "Tải thất bại: " + detail;
    case UpdateProblem::SignatureUnavailable:
      return "Không tải được chữ ký: " + detail;
    case UpdateProblem::ReleaseKeyInvalid:
      return "Khóa phát hành không hợp lệ: " + detail;
    case UpdateProblem::SignatureInvalid:
      return "Chữ ký không hợp lệ: " + sanitizeText(detail);
    case UpdateProblem::CurrentVersionUnreadable:
      return "Phiên bản hiện tại không đọc được: v" + detail;
    case UpdateProblem::TempFileFailed:
      return "Không tạo được temp file: " + detail;
    case UpdateProblem::WriteFailed:
      return "Lỗi ghi file: " + detail;
    case UpdateProblem::DigestUnavailable:
      return "Không tải được checksum: " + detail;
    case UpdateProblem::DigestInvalid:
      return "Checksum không hợp lệ: " + detail;
    case UpdateProblem::DigestUnchecked:
      return "Không kiểm tra được checksum: " + detail;
    case UpdateProblem::DigestMismatch:
      // The one problem whose text leaves out the detail.
      return "Checksum SHA-256 không khớp, file tải về bị hỏng hoặc bị thay đổi";
    case UpdateProblem::NotRunnable:
      return "File tải về không chạy được trên máy này: " + detail;
    case UpdateProblem::ExecutableUnknown:
      return "Không tìm được binary hiện tại: " + detail;
    case UpdateProblem::NoPreviousProgram:
      return "Không có phiên bản trước để khôi phục: " + detail;
    case UpdateProblem::PreviousNotRunnable:
      return "Phiên bản trước không chạy được trên máy này: " + detail;
    case UpdateProblem::RestoreFailed:
      return "Khôi phục thất bại: " + detail;
  }
  return detail;
}

std::string megabytes(std::uint64_t bytes) {
  char text[64];
  // Divides by 1024 * 1024 and keeps one decimal, so 1572864 bytes give "1.5". Even the largest
  // 64-bit count needs about 16 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// Prints one step: std::visit picks the overload of the step's type.
struct StepPrinter {
  // Held by reference, which is what lets the const call operators print through it. The context
  // must outlive the printer.
  Context& ctx;

  // Adds the two-space indent, so callers pass the message without it.
  void fail(const std::string& message) const { printFailure(ctx, "  " + message); }
  void header(const std::string& currentVersion) const {
    ctx.print("\n");
    printLine(ctx, Color::Bold, "🔄 Kest Container CLI Update");
    ctx.print("\n");
    ctx.print("  Phiên bản hiện tại: v" + currentVersion + "\n");
  }
  // Shared ending of both runs. The version line is optional and is left out when the step carries
  // none.
  void finished(const std::string& done, const std::optional<std::string>& versionLine) const {
    ctx.print("\n");
    printLine(ctx, Color::Green, done);
    ctx.print("\n");
    if (versionLine) ctx.print("  " + *versionLine + "\n");
  }

  void operator()(const update_step::UpdateStarted& s) const {
    header(s.currentVersion);
    ctx.print("  OS/Arch: " + s.os + "/" + s.arch + "\n");
    ctx.print("\n");
  }
  // Unlike the start of an update, this shows no OS/Arch line.
  void operator()(const update_step::RollbackStarted& s) const {
    header(s.currentVersion);
    ctx.print("\n");
  }
  // Names the package twice, once in the explanation and once in the apt command the user can
  // copy.
  void operator()(const update_step::ManagedByPackage& s) const {
    fail(s.executable + " thuộc gói " + s.package +
         " của trình quản lý gói hệ thống; cập nhật bằng: sudo apt update && sudo apt install "
         "--only-upgrade " +
         s.package);
  }
  void operator()(const update_step::Downloading& s) const {
    ctx.print("  Đang tải: " + cyan(ctx, s.file) + " " +
              (s.https ? std::string("(HTTPS)") : yellow(ctx, "(HTTP, không mã hóa)")) + "\n");
  }
  // Printed in green as a success, since having the newest version already is not a failure; the
  // text names --force as the way to reinstall.
  void operator()(const update_step::AlreadyNewest& s) const {
    printLine(ctx, Color::Green,
              "  ✓ Đã là phiên bản mới nhất (v" + sanitizeText(s.version) +
                  "). Cài lại: kest-container update --force");
  }
  void operator()(const update_step::OlderRelease& s) const {
    fail("Bản phát hành v" + sanitizeText(s.offered) + " cũ hơn phiên bản hiện tại v" + s.current +
         ", không cài đặt");
  }
  void operator()(const update_step::Downloaded& s) const {
    ctx.print("  Đã tải: " + megabytes(s.bytes) + " MB\n");
  }
  void operator()(const update_step::Installing& s) const { ctx.print("  Cập nhật: " + s.executable + "\n"); }
  void operator()(const update_step::Restoring& s) const {
    ctx.print("  Khôi phục: " + s.previous + " → " + s.executable + "\n");
  }
  // A warning in yellow rather than a failure line, unlike InstallFailed below.
  void operator()(const update_step::PreviousNotKept& s) const {
    printLine(ctx, Color::Yellow, "  ⚠ Không giữ được phiên bản cũ: " + s.why);
  }
  // The suggested command copies the downloaded file over the executable by hand, so it depends on
  // that file still being at the path in the step.
  void operator()(const update_step::InstallFailed& s) const {
    fail("Cập nhật thất bại: " + s.why);
    ctx.print("  Thử: sudo cp " + s.download + " " + s.executable + "\n");
  }
  void operator()(const update_step::Failed& s) const { fail(failureText(s.problem, s.detail)); }
  // The shell's prompt says the rest.
  void operator()(const update_step::Stopped&) const {}
  void operator()(const update_step::Updated& s) const {
    finished("  ✓ Cập nhật thành công!", s.versionLine);
  }
  void operator()(const update_step::RolledBack& s) const {
    finished("  ✓ Đã khôi phục phiên bản trước!", s.versionLine);
  }
};

UpdateReport printer(Context& ctx) {
  // The lambda keeps a reference to ctx, so the returned callback must not be used after the
  // context is gone. Each alternative of UpdateStep needs a matching overload in StepPrinter,
  // otherwise this visit does not compile.
  return [&ctx](const UpdateStep& step) { std::visit(StepPrinter{ctx}, step); };
}

// --rollback is looked at first and returns at once, so with both flags given --force has no
// effect. The options otherwise keep their defaults, which are the real program and download site.
Outcome runUpdate(Context& ctx, Session& session, const Words&) {
  SelfUpdateOptions options;
  if (session.flags.get(rollbackFlag)) return runRollback(ctx, options);
  options.reinstall = session.flags.get(forceFlag);
  return runSelfUpdate(ctx, options);
}

}  // namespace

// Kept outside the unnamed namespace, like runRollback, so that callers can pass options of their
// own and still get the printed steps.
Outcome runSelfUpdate(Context& ctx, const SelfUpdateOptions& options) {
  return selfUpdate(ctx, options, printer(ctx));
}

Outcome runRollback(Context& ctx, const SelfUpdateOptions& options) {
  return rollbackUpdate(ctx, options, printer(ctx));
}

// Both flags are registered by address, so they must be the same objects that runUpdate looks up.
CommandDefinition updateCommand() {
  return {
      .use = "update",
      .shortHelp = "Cập nhật CLI lên phiên bản mới nhất",
      .rule = ArgRule::any(),
      .flags = {&rollbackFlag, &forceFlag},
      .action = runUpdate,
  };
}

}  // namespace kest
