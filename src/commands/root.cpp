// kest-container itself: the program's overview, the persistent --output flag, and without a
// command the interactive shell.
#include "commands/commands.h"
#include "shell/shell.h"

namespace kest {
namespace {

const Flag<std::string> outputFlag{"output", 'o', "Output format: table, json", "table", {"table", "json"}};

std::string rootLong() {
  return lines({
      "Kest Container CLI - Deploy and manage container apps on Kest Cloud.",
      "",
      "  Code xong → 1 lệnh → App chạy trên cloud.",
      "",
      "Quick start:",
      "  kest-container login              Đăng nhập tài khoản",
      "  kest-container deploy             Deploy dự án hiện tại",
      "  kest-container push               Cập nhật code (giống git push)",
      "  kest-container logs               Xem logs",
      "",
      "Container management:",
      "  kest-container apps               Danh sách apps",
      "  kest-container env set KEY=val    Set biến môi trường",
      "  kest-container scale 3            Scale replicas",
      "  kest-container domain add x.com   Thêm custom domain",
      "",
      "AI & Interactive:",
      "  kest-container chat               Chat với AI trợ lý DevOps",
      "  kest-container shell              Interactive mode (không cần gõ 'kest-container')",
      "",
      "Account:",
      "  kest-container balance            Xem số dư",
      "  kest-container topup              Nạp tiền (QR chuyển khoản)",
      "  kest-container plans              Xem gói dịch vụ",
      "",
      "System:",
      "  kest-container doctor             Kiểm tra môi trường",
      "  kest-container setup              Cài Docker tự động",
      "  kest-container update             Cập nhật CLI mới nhất",
  });
}

}  // namespace

CommandDefinition rootCommand(const CommandTable& table) {
  return {
      .use = "kest-container",
      .shortHelp = "Kest Container CLI - Deploy apps from your terminal",
      .longHelp = rootLong(),
      .rule = ArgRule::none(),
      .persistentFlags = {&outputFlag},
      .action = [&table](Context& ctx, Session& session, const Words&) { runShell(ctx, session, table); },
  };
}

}  // namespace kest
