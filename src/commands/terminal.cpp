// terminal (aliases shell, exec, ssh): a shell in an app's container on the local terminal, one
// command run there (-c, or the words after "--"), or the session's address for a script.
#include <optional>
#include <ranges>
#include <string>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/session.h"
#include "project/get_app.h"
#include "terminal/duration.h"
#include "terminal/session.h"
#include "util/join.h"
#include "util/json_decode.h"
#include "util/quote.h"

namespace kest {
namespace {

// Gets a terminal session for an app from the service, then either prints its address or runs it
// on the local terminal. runTerminal settles the command, the idle limit and the JSON rules before
// it looks up the app, so a bad option fails before a session is requested. The service's reply
// then goes as JSON to printAddress or openSession, both of which read "ws_url" from it. The
// optional command decides much of the path: without one the session is a shell, which needs a
// real terminal at both ends.
const Flag<bool> urlFlag{"url", 0, "Chỉ in địa chỉ terminal, không mở phiên"};
const Flag<std::string> commandFlag{"command", 'c', "Chạy một lệnh trong container rồi thoát"};
// The text is kept beside the parsed limit, because the message for an idle close repeats it as
// typed ("2m") rather than in milliseconds.
const Flag<std::string> idleTimeoutFlag{
    "idle-timeout", 0,
    "Đóng phiên khi không có dữ liệu trong khoảng này (vd. 90s, 2m; 0: không "
    "giới hạn)",
    "60s"};

// The words after "--" as one command line, each quoted for the shell.
std::string commandLine(Words::const_iterator begin, Words::const_iterator end) {
  // Quoting word by word keeps the borders the user's own shell made: `-- ls "my dir"` still hands
  // ls one argument. A command given with -c skips this and is passed on as written.
  return join(std::ranges::subrange(begin, end) | std::views::transform(shellQuote), " ");
}

// In JSON mode the reply goes out whole. The text form picks two members and sanitizes them, as
// they come from the service and land on a terminal.
Outcome printAddress(Context& ctx, const AppTarget& target, const nlohmann::json& data) {
  if (ctx.jsonOutput) {
    printDocument(ctx, data);
    return Outcome::Ok;
  }
  std::string out = "Terminal URL: " + sanitizeText(decode::text(data, "ws_url")) + "\n";
  out += "Pod: " + sanitizeText(decode::text(data, "pod")) + "\n";
  out += "\n";
  out += "Mở terminal trong browser hoặc dùng WebSocket client.\n";
  out += "Web: " + dashboardAppURL(target.app.id) + "?tab=terminal\n";
  ctx.print(out);
  return Outcome::Ok;
}

// Blocks in runSession until the session ends, then turns the way it ended into the command's
// outcome. The remote status is passed on for a finished command or shell; closing by the user
// counts as success.
Outcome openSession(Context& ctx, const AppTarget& target, const nlohmann::json& data,
                    const std::optional<std::string>& command, std::chrono::milliseconds idleLimit,
                    const std::string& idleText) {
  terminal::SessionRequest request;
  request.url = decode::text(data, "ws_url");
  request.apiEndpoint = target.client.baseUrl;
  request.token = target.client.token;
  request.term = ctx.env.get("TERM");
  request.command = command;
  request.idleLimit = idleLimit;
  terminal::SessionIo io;
  // The bytes are printed unsanitized, since a shell's colours and cursor movements are escape
  // sequences that must reach the terminal intact.
  io.output = [&ctx](std::string_view bytes) { ctx.print(bytes); };
  if (!command) {
    io.opened = [&ctx] { printLine(ctx, Color::Grey, "  Gõ ~. ở đầu dòng để đóng phiên."); };
  }
  terminal::SessionEnd end = terminal::runSession(request, io);
  // A shell's last output may stop mid-line.
  const std::string lineStart = command ? "" : "\n";
  switch (end.kind) {
    case terminal::SessionEnd::Kind::Exited:
    case terminal::SessionEnd::Kind::Signalled:
      return statusOutcome(end.status);
    case terminal::SessionEnd::Kind::ClosedByUser:
      printLine(ctx, Color::Grey, lineStart + "  Đã đóng phiên terminal.");
      return Outcome::Ok;
    // No lineStart here: a refused session has shown no shell output that could have left a line
    // open.
    case terminal::SessionEnd::Kind::Refused:
      printFailure(ctx, "  Không mở được terminal: " + sanitizeText(end.reason));
      return Outcome::Failed;
    case terminal::SessionEnd::Kind::Dropped:
      printFailure(ctx, lineStart + "  Mất kết nối tới terminal: " + sanitizeText(end.reason));
      return Outcome::Failed;
    case terminal::SessionEnd::Kind::Idle:
      printFailure(ctx, lineStart + "  Không có dữ liệu trong " + idleText + ", đã đóng phiên terminal.");
      return Outcome::Failed;
  }
  return Outcome::Failed;
}

Outcome runTerminal(Context& ctx, Session& session, const Words& given) {
  // "exec app -- cmd args": the words after "--" are the command.
  Words words = given;
  std::optional<std::string> command;
  // For `exec web -- ls -l` the words are {web, --, ls, -l}: command becomes "ls -l" and words
  // shrinks to {web}, which getApp then reads. The command must be built before the erase, which
  // invalidates the iterators. A bare "--" leaves command unset, so it still means a shell.
  if (auto dash = std::find(words.begin(), words.end(), "--"); dash != words.end()) {
    if (dash + 1 != words.end()) command = commandLine(dash + 1, words.end());
    words.erase(dash, words.end());
  }
  // Asks whether the flag was given, not whether it has text, so even an empty -c conflicts with
  // words after "--".
  if (session.flags.given(commandFlag)) {
    if (command) {
      printFailure(ctx, "  Dùng -c hoặc -- <lệnh>, không dùng cả hai.");
      return Outcome::Failed;
    }
    command = session.flags.get(commandFlag);
  }
  const bool wantsUrl = session.flags.get(urlFlag);
  const std::string& idleText = session.flags.get(idleTimeoutFlag);
  const auto idleLimit = terminal::parseDuration(idleText);
  if (!idleLimit) {
    printFailure(ctx, "  --idle-timeout không hợp lệ: " + sanitizeText(idleText) +
                          " (vd. 90s, 2m; 0: không giới hạn)");
    return Outcome::Failed;
  }
  if (ctx.jsonOutput && command && !wantsUrl) return refuseJsonOutput(ctx, "a command in the app");
  // On a terminal the command is a conversation with the user; a script gets the address.
  if (ctx.jsonOutput && ctx.term.stdinIsTerminal() && ctx.documentOut != nullptr &&
      ctx.documentOut->stdoutIsTerminal())
    return refuseJsonOutput(ctx, "the terminal session");
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  auto decoded = openTerminalSession(target->client, target->app.id);
  if (!decoded) return reportError(ctx, decoded.error());
  const bool onTerminal = ctx.term.stdinIsTerminal() && ctx.term.stdoutIsTerminal();
  // The address is printed for --url even when a command was given. With input or output piped, a
  // plain `terminal web` also prints it, while `terminal web -c ls` still runs the command.
  if (wantsUrl || ctx.jsonOutput || (!command && !onTerminal)) return printAddress(ctx, *target, *decoded);
  return openSession(ctx, *target, *decoded, command, *idleLimit, idleText);
}

}  // namespace

CommandDefinition terminalCommand() {
  return {
      .use = "terminal [app]",
      .aliases = {"shell", "exec", "ssh"},
      .shortHelp = "Mở shell vào container",
      .rule = ArgRule::atMost(1),
      .commandAfterDash = true,
      .flags = {&urlFlag, &commandFlag, &idleTimeoutFlag},
      .action = runTerminal,
  };
}

}  // namespace kest
