// The lines of the smoke run that deploy and push make before a push.
#include <cstdio>

#include "commands/deploy_texts.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "deploy/smoke_run.h"
#include "project/env_file.h"
#include "terminal/duration.h"
#include "util/quote.h"

namespace kest {
namespace {

// Reads the smoke run's flags, runs the image locally and explains the result. smokeCheck turns
// the flags into a skip choice and a time limit; smokeTestImage takes such a limit, hands the run
// to smokeRun and returns true only when the app answered. For a failed run it prints the reason,
// then the log lines, then hints drawn from the exit code, the listening ports and the log text.
bool logsSay(const std::vector<std::string>& logs, std::string_view words) {
  for (const std::string& line : logs)
    if (line.find(words) != std::string::npos) return true;
  return false;
}

void printSmokeLogs(Context& ctx, const std::vector<std::string>& logs) {
  if (logs.empty()) return;
  std::string out = "\n" + grey(ctx, "  ─── " + std::to_string(logs.size()) + " dòng log cuối ───") + "\n";
  for (const std::string& line : logs) out += "    " + sanitizeLog(line, ctx.color) + "\n";
  ctx.print(out);
}

// What the end says about the cause, one line each.
void printSmokeHints(Context& ctx, const SmokeEnd& end, int port) {
  std::vector<std::string> hints;
  // 137 is 128 + 9, the code of a process ended by SIGKILL, which the kernel sends when memory
  // runs out.
  if (end.exitCode == 137)
    hints.push_back("Exit 137: container bị dừng vì hết bộ nhớ — giảm bộ nhớ app dùng hoặc chọn gói lớn hơn");
  bool loopbackOnly = false;
  std::optional<int> otherPort;
  for (const SmokeListener& l : end.listeners) {
    if (l.port == port && l.loopbackOnly) loopbackOnly = true;
    // Only the first other port is kept, since the hint can suggest one value for --port.
    if (l.port != port && !otherPort) otherPort = l.port;
  }
  // The loopback hint wins: with port 8080 expected, a loopback listener on 8080 and another on
  // 3000, only the bind address is mentioned. With 3000 alone, the port hint appears.
  if (loopbackOnly)
    hints.push_back("App chỉ nghe ở 127.0.0.1: bind 0.0.0.0 để nhận kết nối từ ngoài container");
  else if (otherPort) {
    char line[160];
    std::snprintf(line, sizeof line, "app nghe ở cổng %d, không phải %d", *otherPort, port);
    hints.push_back(std::string(line) + " — dùng --port " + std::to_string(*otherPort) +
                    " hoặc cho app đọc cổng từ biến PORT");
  }
  if (logsSay(end.logs, "exec format error"))
    hints.push_back("exec format error: image không chạy được trên nền này — build cho linux/amd64");
  if (hints.empty()) return;
  ctx.print("\n");
  for (const std::string& hint : hints) printLine(ctx, Color::Yellow, "  • " + hint);
}

}  // namespace

const Flag<bool> noSmokeFlag{"no-smoke", 0, "Không chạy thử image trên máy trước khi push"};
const Flag<std::string> smokeTimeoutFlag{"smoke-timeout", 0,
                                         "Thời gian chờ app trả lời khi chạy thử (vd: 20s)", "20s"};

std::optional<SmokeCheck> smokeCheck(Context& ctx, const Session& session) {
  SmokeCheck check;
  check.skip = session.flags.get(noSmokeFlag);
  const std::string& given = session.flags.get(smokeTimeoutFlag);
  const auto limit = terminal::parseDuration(given);
  // Checked even when --no-smoke is given, so a bad duration is refused either way. An empty
  // result means the failure line is already printed.
  if (!limit || limit->count() <= 0) {
    printFailure(ctx, "  --smoke-timeout cần thời gian lớn hơn 0 (vd: 20s): " + goQuote(given));
    return std::nullopt;
  }
  check.limit = *limit;
  return check;
}

bool smokeTestImage(Context& ctx, const std::string& image, int port, std::chrono::milliseconds limit) {
  SmokeSpec spec;
  spec.image = image;
  spec.port = port;
  spec.env = readEnvFile(ctx);
  spec.limit = limit;
  const SmokeEnd end = smokeRun(ctx, spec);
  switch (end.result) {
    case SmokeResult::Answered: {
      char line[96];
      // The count is in milliseconds: 2340 prints as 2.3s.
      std::snprintf(line, sizeof line, "  ✓ Chạy thử: trả lời sau %.1fs",
                    static_cast<double>(end.after.count()) / 1000.0);
      printLine(ctx, Color::Green, line);
      return true;
    }
    case SmokeResult::Interrupted:
      // An interruption is not the image's failure, so no reason, logs or hints are printed.
      return false;
    case SmokeResult::NotStarted:
      printFailure(ctx, "  Chạy thử thất bại: docker không chạy được image");
      break;
    case SmokeResult::Exited:
      printFailure(ctx,
                   "  Chạy thử thất bại: container dừng với mã " + std::to_string(end.exitCode.value_or(-1)));
      break;
    case SmokeResult::NoAnswer:
      printFailure(ctx, "  Chạy thử thất bại: app không trả lời ở cổng " + std::to_string(port) + " sau " +
                            std::to_string(limit.count() / 1000) + "s");
      break;
  }
  // Reached by NotStarted, Exited and NoAnswer; the other two results have returned above.
  printSmokeLogs(ctx, end.logs);
  printSmokeHints(ctx, end, port);
  ctx.print("\n  Bỏ qua chạy thử: --no-smoke\n");
  return false;
}

}  // namespace kest
