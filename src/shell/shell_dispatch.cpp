#include "shell/shell_dispatch.h"

#include <exception>

#include "console/color.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "core/session.h"
#include "shell/shell_input.h"
#include "util/join.h"

namespace kest {
namespace {

std::string aliasTarget(const std::string& word) {
  for (const auto& [typed, target] : kShellAliases) {
    if (word == typed) return std::string(target);
  }
  return word;
}

// Actions print their own failures; an unforeseen exception still ends as one line, and the
// shell carries on.
void runAction(Context& ctx, Session& session, const Action& action, const std::vector<std::string>& words) {
  try {
    // The shell prompts again however the command ended: its outcome is no exit status here.
    (void)action(ctx, session, words);
  } catch (const std::exception& e) {
    printChatFailure(ctx, std::string("  ") + e.what());
  }
}

// The line read by the table's parser, as the command line is read (flags, the argument rule,
// "--"); the typed flags hold for this line only, the session's own values come back after it.
// -h/--help, or a group without a known subcommand, shows the help.
void runLine(Context& ctx, Session& session, const CommandTable& table, const Words& line) {
  const FlagValues sessionValues = session.flags;
  ParseResult parsed = table.parse(line, session);
  const CommandDefinition& command = *parsed.path.back();
  switch (parsed.kind) {
    case ParseResult::Kind::Run:
      runAction(ctx, session, command.action, parsed.words);
      break;
    case ParseResult::Kind::Help:
      ctx.print(table.helpText(command));
      break;
    case ParseResult::Kind::Error:
      if (parsed.unknownCommand) {
        ctx.print(table.helpText(command));
      } else {
        printChatFailure(ctx, "  Tham số không hợp lệ: " + parsed.error);
      }
      break;
  }
  session.flags = sessionValues;
}

std::string joined(const std::string& first, const std::vector<std::string>& rest) {
  return first + " " + join(rest, " ");
}

}  // namespace

void executeShellCommand(Context& ctx, Session& session, const CommandTable& table, const std::string& cmd,
                         const std::vector<std::string>& args) {
  std::string word = aliasTarget(cmd);
  if (table.root().child(word) != nullptr) {
    Words line{word};
    line.insert(line.end(), args.begin(), args.end());
    runLine(ctx, session, table, line);
    return;
  }
  std::string text = joined(word, args);
  if (looksLikeQuestion(text)) {
    askShellQuestion(ctx, text);
    return;
  }
  printChatFailure(ctx, "  Lệnh không tồn tại: " + word);
  ctx.print("  Gõ " + cyan(ctx, "help") + " để xem danh sách lệnh\n");
}

}  // namespace kest
