// The chat's fixed texts and its /apps and /logs views.
#include <string>
#include <vector>

#include "ai/command_sandbox.h"
#include "api/app_logs.h"
#include "api/apps.h"
#include "api/records.h"
#include "commands/chat_internal.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/context.h"

namespace kest {
namespace {

// Applied to the raw line before the dots are added: a line of 240 bytes is shown as its first 100
// bytes and "...", while one of exactly 100 stays whole.
constexpr std::size_t kMaxLogLineBytes = 100;

// Takes a string as its unit because "═" is several bytes in UTF-8 and does not fit the char that
// std::string's fill constructor repeats. A count of zero or less gives an empty string.
std::string repeated(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The chat goes on after a failed call: its outcome is not the chat's.
void printCallError(Context& ctx, const Error& error) { (void)reportChatError(ctx, error, "  "); }

// The user's apps; nothing after printing why when there are none or the call failed.
std::optional<std::vector<ContainerApp>> appsToShow(Context& ctx, Client& client) {
  // Shown, never printed as a document: no record is kept as sent.
  auto apps = listApps(client, AppRaw::Drop);
  if (!apps) {
    printCallError(ctx, apps.error());
    return std::nullopt;
  }
  // An empty list is reported here and returned as nothing, so callers that get a value can rely
  // on at least one app.
  if (apps->empty()) {
    ctx.print("  Chưa có app nào\n");
    return std::nullopt;
  }
  // Moves the list out of the result, which is about to be destroyed, instead of copying the
  // records.
  return std::move(*apps);
}

}  // namespace

void printChatHeader(Context& ctx) {
  std::string bar = repeated("═", 50);
  ctx.print("\n  ╔" + bar + "╗\n" + "  ║  " + cyan(ctx, "🤖") +
            "  Kest AI — DevOps Assistant          ║\n" + "  ╚" + bar + "╝\n\n");
}

void printChatWelcome(Context& ctx) {
  // Which protection the automatic commands have, chosen as they will be run.
  const SandboxSupport sandbox = automaticSandbox(ctx);
  // The fuller protection is tested first, so the text that promises no network appears only when
  // that is supported. With neither kind, the user is told that commands will ask first.
  if (sandbox.network) {
    printLine(
        ctx, Color::Grey,
        "  AI tự chạy lệnh chỉ đọc trong sandbox (không mạng, chỉ ghi vào thư mục tạm), lệnh khác sẽ hỏi "
        "trước (mặc định BẬT)");
  } else if (sandbox.files) {
    printLine(ctx, Color::Grey,
              "  AI tự chạy lệnh chỉ đọc trong sandbox (chỉ ghi vào thư mục tạm), lệnh khác sẽ hỏi trước "
              "(mặc định BẬT)");
  } else {
    printLine(ctx, Color::Grey,
              "  Không có sandbox (Landlock): AI không tự chạy lệnh, mọi lệnh sẽ hỏi trước");
  }
  printLine(ctx, Color::Grey, "  /auto tắt tự động · !cmd chạy trực tiếp · /help xem lệnh");
}

void printChatHelp(Context& ctx) {
  // Colours the middle piece alone. The padding sits in the plain text after it, so columns line
  // up the same with colour on or off.
  auto entry = [&](const std::string& before, const char* word, const std::string& after) {
    ctx.print(before + cyan(ctx, word) + after);
  };
  ctx.print("\n");
  printLine(ctx, Color::Bold, "  Thực thi lệnh:");
  entry("    ", "y / yes", "           Chạy lệnh AI gợi ý (tất cả)\n");
  entry("    ", "/run N", "       Chạy lệnh thứ N (vd: /run 2)\n");
  entry("    ", "/run all", "     Chạy tất cả lệnh\n");
  entry("    ", "!command", "    Chạy trực tiếp (vd: !docker ps)\n");
  entry("    ", "/auto", "        Bật/tắt auto-execute (AI tự chạy lệnh chỉ đọc)\n");
  ctx.print("\n");
  printLine(ctx, Color::Bold, "  Chat:");
  entry("    ", "/context", "   Quét files dự án gửi AI\n");
  entry("    ", "/clear", "     Xóa lịch sử\n");
  entry("    ", "/apps", "      Xem apps\n");
  entry("    ", "/logs", "      Xem logs\n");
  entry("    ", "/exit", "      Thoát\n");
  ctx.print("\n");
  printLine(ctx, Color::Bold, "  Flow:");
  printLine(ctx, Color::Grey, "    1. Hỏi: \"lỗi build docker tại sao?\"");
  printLine(ctx, Color::Grey, "    2. AI gợi ý lệnh → gõ y → chạy trên máy bạn");
  printLine(ctx, Color::Grey, "    3. Output tự gửi AI → AI phân tích → gợi ý tiếp");
  printLine(ctx, Color::Grey, "    4. /auto bật/tắt: AI tự chạy lệnh chỉ đọc, lệnh khác vẫn hỏi");
}

void runListApps(Context& ctx, Client& client) {
  auto apps = appsToShow(ctx, client);
  // appsToShow has already printed the reason, so a silent return is enough here and in
  // runQuickLogs.
  if (!apps) return;
  // The rows are gathered and printed in one call after the loop.
  std::string out = "\n";
  for (const ContainerApp& app : *apps) {
    out += "  " + stateIcon(ctx, app.state) + " " + cyan(ctx, app.name) + "  " + app.state + "  " +
           app.externalUrl + "\n";
  }
  ctx.print(out);
}

void runQuickLogs(Context& ctx, Client& client) {
  auto apps = appsToShow(ctx, client);
  if (!apps) return;
  // Points into the list held by apps, which therefore has to stay alive and unchanged until the
  // last use below.
  const ContainerApp* running = nullptr;
  for (const ContainerApp& app : *apps) {
    // The first match in list order wins: with one stopped app followed by two running ones, the
    // second entry is shown. The comparison is exact, so other states do not count.
    if (app.state == "running") {
      running = &app;
      break;
    }
  }
  if (running == nullptr) {
    ctx.print("  Không có app nào đang chạy\n");
    return;
  }
  auto fetched = fetchAppLogs(client, running->id, 20);
  if (!fetched) {
    printCallError(ctx, fetched.error());
    return;
  }
  const std::string& logs = *fetched;
  std::string out = "\n  " + cyan(ctx, "📋") + " Logs: " + running->name + "\n";
  // The loop prints a line before it tests for the end, so empty logs would give a blank row;
  // skipping it leaves just the title.
  if (!logs.empty()) {
    std::size_t start = 0;
    while (true) {
      // For "a\nbc" the first find gives 1, so the line is "a" and start becomes 2; the next gives
      // npos, so "bc" runs to the end and the loop stops after printing it.
      std::size_t end = logs.find('\n', start);
      std::string line = logs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line.size() > kMaxLogLineBytes) line = line.substr(0, kMaxLogLineBytes) + "...";
      // Log text comes from the app and may hold control sequences, so it is sanitised first and
      // painted second; the grey added here does not pass through the sanitiser.
      out += paint(ctx, Color::Grey, "  " + sanitizeLog(line, ctx.color) + "\n");
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  ctx.print(out);
}

}  // namespace kest
