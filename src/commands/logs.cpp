// logs: the last lines of an app's container logs, and with -f the new ones as they come.
#include <chrono>
#include <ranges>
#include <string>
#include <vector>

#include "api/app_logs.h"
#include "api/client.h"
#include "commands/commands.h"
#include "commands/log_window.h"
#include "console/color.h"
#include "console/document.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/interrupt.h"
#include "core/session.h"
#include "project/get_app.h"
#include "util/join.h"
#include "util/json_decode.h"

namespace kest {
namespace {

const Flag<int> linesFlag{"lines", 'n', "Số dòng log", 100};
const Flag<bool> followFlag{"follow", 'f', "Theo dõi logs mới"};

// How often -f asks again, and how many failed polls in a row pass quietly (the next polls
// retry them) before the failure is reported.
constexpr std::chrono::seconds kFollowInterval{2};
constexpr int kQuietRetries = 3;

nlohmann::json jsonLines(const std::vector<std::string>& lines) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& line : lines) out.push_back(line);
  return out;
}

// Prints lines of a window as they come: sanitised text (colours closed at the end of each
// batch, so a Ctrl-C never leaves one open), or one JSON line each.
class FollowPrinter {
 public:
  FollowPrinter(Context& ctx, std::string app) : ctx_(ctx), app_(std::move(app)) {}

  void print(const std::vector<std::string>& lines, std::size_t from) {
    if (from >= lines.size()) return;
    if (ctx_.jsonOutput) {
      for (std::size_t i = from; i < lines.size(); ++i)
        printDocumentLine(ctx_, nlohmann::json{{"app", app_}, {"line", lines[i]}});
      return;
    }
    const std::string text = join(lines | std::views::drop(from), "\n");
    ctx_.print(sanitizeLog(text, ctx_.color) + "\n");
  }

 private:
  Context& ctx_;
  std::string app_;
};

// Asks for the window again every two seconds and prints what is new, until Ctrl-C (Ok), the
// app is gone (404) or the service keeps failing.
Outcome follow(Context& ctx, Client& client, const std::string& appId, int count,
               std::vector<std::string> shown, FollowPrinter& printer) {
  int failures = 0;
  while (!interrupt::pending()) {
    ctx.clock.sleepFor(kFollowInterval);
    if (interrupt::pending()) break;
    auto window = fetchAppLogs(client, appId, count);
    if (!window) {
      const ErrorKind kind = window.error().kind;
      if (kind == ErrorKind::Interrupted) break;
      // A gone app or a refused token does not mend by asking again.
      if (kind == ErrorKind::NotFound || kind == ErrorKind::Unauthorized || ++failures > kQuietRetries)
        return reportError(ctx, window.error());
      continue;
    }
    failures = 0;
    std::vector<std::string> lines = splitLogLines(*window);
    const std::size_t known = windowOverlap(shown, lines);
    if (known == 0 && !shown.empty() && !lines.empty())
      printLine(ctx, Color::Yellow, "  ⚠ Có thể đã bỏ sót một số dòng log giữa hai lần đọc");
    printer.print(lines, known);
    shown = std::move(lines);
  }
  // The terminal's "^C" is left on a line of its own.
  if (!ctx.jsonOutput && ctx.term.stdoutIsTerminal()) ctx.print("\n");
  return Outcome::Ok;
}

Outcome runLogs(Context& ctx, Session& session, const Words& words) {
  const bool following = session.flags.get(followFlag);
  // Held from the start: Ctrl-C while the first window is read ends -f quietly too. Outside
  // -f a Ctrl-C ends the process as it does for every call.
  std::optional<interrupt::Scope> scope;
  if (following) scope.emplace();
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return following && interrupt::pending() ? Outcome::Ok : target.outcome();
  const int count = session.flags.get(linesFlag);
  auto logs = fetchAppLogs(target->client, target->app.id, count);
  if (!logs) {
    if (following && logs.error().kind == ErrorKind::Interrupted) return Outcome::Ok;
    return reportError(ctx, logs.error());
  }
  const std::string app = decode::text(target->app.raw, "name");
  std::vector<std::string> lines = splitLogLines(*logs);
  if (following) {
    FollowPrinter printer(ctx, app);
    // The first window as without -f, but a JSON document per line like the rest.
    if (ctx.jsonOutput) {
      printer.print(lines, 0);
    } else if (logs->empty()) {
      printPlain(ctx, "Chưa có logs");
    } else {
      ctx.print(sanitizeLog(*logs, ctx.color) + "\n");
    }
    return follow(ctx, target->client, target->app.id, count, std::move(lines), printer);
  }
  if (ctx.jsonOutput) {
    printDocument(ctx, nlohmann::json{{"app", app}, {"lines", jsonLines(lines)}});
    return Outcome::Ok;
  }
  // No logs yet is an answer, not a failure.
  if (logs->empty()) {
    printPlain(ctx, "Chưa có logs");
    return Outcome::Ok;
  }
  ctx.print(sanitizeLog(*logs, ctx.color) + "\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition logsCommand() {
  return {
      .use = "logs [app]",
      .shortHelp = "Xem logs container",
      .rule = ArgRule::atMost(1),
      .flags = {&linesFlag, &followFlag},
      .action = runLogs,
  };
}

}  // namespace kest
