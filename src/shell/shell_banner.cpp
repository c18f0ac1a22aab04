#include "shell/shell_banner.h"

#include <filesystem>
#include <string>

#include "config/config.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "core/context.h"

namespace kest {
namespace {

constexpr int kFrameWidth = 49;

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

std::string currentDirectory(const Context& ctx) {
  std::error_code ec;
  if (!ctx.cwd.empty()) {
    auto absolute = std::filesystem::absolute(ctx.cwd, ec);
    return ec ? ctx.cwd : absolute.string();
  }
  auto here = std::filesystem::current_path(ec);
  return ec ? std::string() : here.string();
}

// One row of the help: the command word in cyan and, when given, its hint in grey, placed into
// the row's text at the two "%s".
std::string helpRow(const Context& ctx, std::string_view format, std::string_view word,
                    std::string_view hint = {}) {
  std::string row(format);
  auto at = row.find("%s");
  row.replace(at, 2, cyan(ctx, word));
  if (!hint.empty()) {
    at = row.find("%s", at + cyan(ctx, word).size());
    row.replace(at, 2, grey(ctx, hint));
  }
  return row;
}

}  // namespace

void printShellBanner(Context& ctx, const Config& config) {
  std::string blanks(kFrameWidth, ' ');
  ctx.print("\n");
  printLine(ctx, Color::Cyan, "  ┌" + repeated("─", kFrameWidth) + "┐");
  printLine(ctx, Color::Cyan, "  │" + blanks + "│");
  ctx.print("  │   " + cyan(ctx, "☁") + "  " + bold(ctx, "Kest Container — Interactive Shell") +
            "         │\n");
  printLine(ctx, Color::Cyan, "  │" + blanks + "│");
  printLine(ctx, Color::Cyan, "  └" + repeated("─", kFrameWidth) + "┘");
  ctx.print("\n");
  if (!config.token.empty()) {
    ctx.print("  " + green(ctx, "●") + " Đã đăng nhập: " + sanitizeText(config.email) + "\n");
  } else {
    ctx.print("  " + red(ctx, "●") + " Chưa đăng nhập — gõ " + cyan(ctx, "login") + " để bắt đầu\n");
  }
  ctx.print("  " + grey(ctx, "📁") + " " + grey(ctx, sanitizeText(currentDirectory(ctx))) + "\n");
  ctx.print("\n");
  printLine(ctx, Color::Grey, "  Gõ lệnh trực tiếp (không cần 'kest-container' phía trước)");
  printLine(ctx, Color::Grey, "  help — xem lệnh  •  chat — nói chuyện với AI  •  exit — thoát");
}

void printShellHelp(Context& ctx) {
  std::string out;
  auto row = [&](std::string_view format, std::string_view word, std::string_view hint = {}) {
    out += helpRow(ctx, format, word, hint);
  };
  auto section = [&](std::string_view text) { out += "\n" + bold(ctx, text) + "\n"; };

  section("  Deploy & Push");
  row("    %s           Build & deploy dự án lên cloud\n", "deploy");
  row("    %s             Rebuild & push code mới\n", "push");
  row("    %s          AI phân tích & tạo Dockerfile\n", "analyze");

  section("  App Management");
  row("    %s             Danh sách apps\n", "apps");
  row("    %s  %s      Chi tiết app\n", "info", "[app]");
  row("    %s  %s      Xem logs\n", "logs", "[app]");
  row("    %s %s      Trạng thái & metrics\n", "status", "[app]");
  row("    %s %s   Restart app\n", "restart", "[app]");
  row("    %s   %s   Start app\n", "start", "[app]");
  row("    %s    %s   Dừng app\n", "stop", "[app]");
  row("    %s    %s   Mở trong browser\n", "open", "[app]");

  section("  Config");
  row("    %s             Quản lý env vars\n", "env");
  row("    %s   %s   Scale replicas\n", "scale", "N [app]");
  row("    %s          Quản lý domain\n", "domain");
  row("    %s         Nâng/hạ gói\n", "upgrade");

  section("  AI & Account");
  row("    %s             💬 Chat với Kest AI\n", "chat");
  row("    %s          Số dư tài khoản\n", "balance");
  row("    %s            Nạp tiền QR\n", "topup");
  row("    %s            Xem gói dịch vụ\n", "plans");

  section("  System");
  row("    %s           Kiểm tra môi trường\n", "doctor");
  row("    %s           Cập nhật CLI\n", "update");
  row("    %s          Xem phiên bản\n", "version");
  row("    %s            Xóa màn hình\n", "clear");
  row("    %s             Thoát shell\n", "exit");
  out += "\n";
  ctx.print(out);
}

}  // namespace kest
