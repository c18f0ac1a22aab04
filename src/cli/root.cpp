// kest-container itself: the program's overview, the persistent --output flag, and without a
// command the interactive shell.
#include "cli/root.h"

#include <optional>
#include <string_view>

#include "cli/command_path.h"
#include "cli/output_mode.h"
#include "cli/tool_reference.h"
#include "commands/commands.h"
#include "console/report_error.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"
#include "shell/shell.h"

namespace kest {
namespace {

const Flag<bool> versionFlag{"version", 'v', "version for kest-container"};

// A line of the overview. A command line is written by the command's path below the root
// (names or aliases: the line shows the names the table gives them; empty for the root
// itself) and the words typed after it; the other things a user types (a flag, variables)
// are written out.
struct OverviewRow {
  enum class Kind { Title, Command, Typed };
  Kind kind;
  std::string_view text;  // Title: the heading; Command: the path; Typed: what is typed
  std::string_view example = {};
  std::string_view summary = {};
};

using Row = OverviewRow;
constexpr Row title(std::string_view text) { return {Row::Kind::Title, text}; }
constexpr Row command(std::string_view path, std::string_view example, std::string_view summary) {
  return {Row::Kind::Command, path, example, summary};
}
constexpr Row typed(std::string_view text, std::string_view summary) {
  return {Row::Kind::Typed, text, {}, summary};
}

constexpr Row kOverview[] = {
    title("Quick start:"),
    command("login", "", "Đăng nhập tài khoản"),
    command("deploy", "", "Deploy dự án hiện tại"),
    command("push", "", "Cập nhật code (giống git push)"),
    command("logs", "", "Xem logs"),
    title("Container management:"),
    command("apps", "", "Danh sách apps"),
    command("env set", "KEY=val", "Set biến môi trường"),
    command("scale", "3", "Scale replicas"),
    command("domain add", "x.com", "Thêm custom domain"),
    title("AI & Interactive:"),
    command("chat", "", "Chat với AI trợ lý DevOps"),
    command("", "", "Interactive mode (không cần gõ 'kest-container')"),
    title("Account:"),
    command("balance", "", "Xem số dư"),
    command("topup", "", "Nạp tiền (QR chuyển khoản)"),
    command("plans", "", "Xem gói dịch vụ"),
    title("System:"),
    command("doctor", "", "Kiểm tra môi trường"),
    command("setup", "", "Cài Docker tự động"),
    command("update", "", "Cập nhật CLI mới nhất"),
    title("Scripts & CI:"),
    typed("-o json", "Một tài liệu JSON trên stdout (thông báo ra stderr)"),
    typed("KEST_TOKEN, KEST_API_ENDPOINT", "Dùng được cả khi chưa có ~/.kest/config.json"),
};

// Summaries start in this column, after the two-blank indent.
constexpr std::size_t kTypedWidth = 34;

// "kest-container env set": the names of the commands the path's words reach from the root;
// nothing when a word names no command there.
std::optional<std::string> commandLineOf(const CommandDefinition& root, std::string_view path) {
  CommandPath found{&root};
  for (const std::string& word : splitFields(path)) {
    const CommandDefinition* next = found.back()->child(word);
    if (next == nullptr) return std::nullopt;
    found.push_back(next);
  }
  return pathText(found);
}

std::string overview(const CommandDefinition& root) {
  std::string text =
      "Kest Container CLI - Deploy and manage container apps on Kest Cloud.\n"
      "\n"
      "  Code xong → 1 lệnh → App chạy trên cloud.\n";
  for (const Row& row : kOverview) {
    std::string left(row.text);
    switch (row.kind) {
      case Row::Kind::Title:
        text += "\n" + std::string(row.text) + "\n";
        continue;
      case Row::Kind::Command: {
        auto line = commandLineOf(root, row.text);
        if (!line) continue;  // a command the table no longer has
        left = *line;
        if (!row.example.empty()) left += " " + std::string(row.example);
        break;
      }
      case Row::Kind::Typed:
        break;
    }
    text += "  " + padRight(left, kTypedWidth - 1) + " " + std::string(row.summary) + "\n";
  }
  return text;
}

}  // namespace

std::string rootLongHelp(const CommandDefinition& root) {
  // The overview, then the exit statuses the manual pages list too.
  std::string text = overview(root) + "\nExit status:";
  for (const ReferenceEntry& status : exitStatuses()) text += "\n  " + status.name + "  " + status.text;
  return text;
}

CommandDefinition rootCommand(const CommandTable& table) {
  return {
      .use = "kest-container",
      .shortHelp = "Kest Container CLI - Deploy apps from your terminal",
      .rule = ArgRule::none(),
      .flags = {&versionFlag},
      .persistentFlags = {&outputFlag},
      .action =
          [&table](Context& ctx, Session& session, const Words& words) {
            if (session.flags.get(versionFlag)) return runVersion(ctx, session, words);
            if (ctx.jsonOutput) return refuseJsonOutput(ctx, "the interactive shell");
            runShell(ctx, session, table);
            return Outcome::Ok;
          },
  };
}

}  // namespace kest
