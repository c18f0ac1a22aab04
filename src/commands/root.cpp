// kest-container itself: the program's overview, the persistent --output flag, and without a
// command the interactive shell.
#include "cli/output_mode.h"
#include "cli/tool_reference.h"
#include "commands/commands.h"
#include "commands/report_error.h"
#include "core/context.h"
#include "core/session.h"
#include "shell/shell.h"

namespace kest {
namespace {

// Defines the program's root command: its help text, its flags and what happens when no command is
// named. The help is put together when the definition is made, a fixed text followed by the shared
// list of exit statuses. The action then tries three cases in order: the version, a refusal if
// JSON output is on, and otherwise the interactive shell, which works on the caller's command
// table.
const Flag<bool> versionFlag{"version", 'v', "version for kest-container"};

std::string overview() {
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
      "",
      "Scripts & CI:",
      "  -o json                           Một tài liệu JSON trên stdout (thông báo ra stderr)",
      "  KEST_TOKEN, KEST_API_ENDPOINT     Dùng được cả khi chưa có ~/.kest/config.json",
  });
}

// The overview, then the exit statuses the manual pages list too.
std::string rootLong() {
  std::string text = overview() + "\n\nExit status:";
  // Each entry brings its own leading line break, so the first one falls directly under the
  // heading and none is added after the last.
  for (const ReferenceEntry& status : exitStatuses()) text += "\n  " + status.name + "  " + status.text;
  return text;
}

}  // namespace

// The action keeps a reference to `table`, not a copy, so the table must outlive the returned
// definition. It is not read here, so entries added before the shell starts are still seen by it.
CommandDefinition rootCommand(const CommandTable& table) {
  return {
      .use = "kest-container",
      .shortHelp = "Kest Container CLI - Deploy apps from your terminal",
      .longHelp = rootLong(),
      .rule = ArgRule::none(),
      .flags = {&versionFlag},
      .persistentFlags = {&outputFlag},
      .action =
          [&table](Context& ctx, Session& session, const Words& words) {
            // Tested before the JSON refusal, so `-v -o json` reaches runVersion instead of being
            // turned away.
            if (session.flags.get(versionFlag)) return runVersion(ctx, session, words);
            if (ctx.jsonOutput) return refuseJsonOutput(ctx, "the interactive shell");
            // Once the shell returns, the outcome is Ok; a command that failed inside it is not
            // reflected here.
            runShell(ctx, session, table);
            return Outcome::Ok;
          },
  };
}

}  // namespace kest
