#include "shell/shell_dispatch.h"

#include <exception>

#include "cli/flag_parser.h"
#include "cli/parse.h"
#include "console/color.h"
#include "core/context.h"
#include "core/session.h"
#include "shell/shell_input.h"

namespace kest {
namespace {

std::string aliasTarget(const std::string& word) {
  for (const auto& [typed, target] : shellAliases) {
    if (word == typed) return std::string(target);
  }
  return word;
}

const CommandDefinition* findCommand(const std::vector<CommandDefinition>& commands,
                                     const std::string& word) {
  for (const auto& command : commands) {
    if (command.name() == word || containsAlias(command.aliases, word)) return &command;
  }
  return nullptr;
}

// Actions print their own failures; an unforeseen exception still ends as one line, and the
// shell carries on.
void runAction(Context& ctx, Session& session, const Action& action, const std::vector<std::string>& words) {
  try {
    action(ctx, session, words);
  } catch (const std::exception& e) {
    printLine(ctx, Color::Red, std::string("  ✗ ") + e.what());
  }
}

// The typed words read with the command's flags (its own and the persistent ones above it), as
// the command line reads them; the values hold for this line only, the session's own come back
// after it. -h/--help shows the command's help.
void runWithFlags(Context& ctx, Session& session, const CommandTable& table, const CommandDefinition& command,
                  const std::vector<const CommandDefinition*>& above, const std::vector<std::string>& args) {
  std::vector<const FlagDefinition*> accepted = command.flags;
  accepted.insert(accepted.end(), command.persistentFlags.begin(), command.persistentFlags.end());
  for (const CommandDefinition* parent : above)
    accepted.insert(accepted.end(), parent->persistentFlags.begin(), parent->persistentFlags.end());
  const FlagValues sessionValues = session.flags;
  FlagParse parsed = parseFlags(accepted, args, session.flags);
  if (parsed.error.empty() && !parsed.help) parsed.error = missingRequiredFlag(command, session.flags);
  if (!parsed.error.empty()) {
    printLine(ctx, Color::Red, "  ✗ Tham số không hợp lệ: " + parsed.error);
  } else if (parsed.help) {
    ctx.print(table.helpText(command));
  } else {
    runAction(ctx, session, command.action, command.commandAfterDash ? parsed.wordsWithDash() : parsed.words);
  }
  session.flags = sessionValues;
}

std::string joined(const std::string& first, const std::vector<std::string>& rest) {
  std::string text = first + " ";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) text += ' ';
    text += rest[i];
  }
  return text;
}

}  // namespace

bool containsAlias(const std::vector<std::string>& aliases, const std::string& word) {
  for (const auto& alias : aliases) {
    if (alias == word) return true;
  }
  return false;
}

void executeShellCommand(Context& ctx, Session& session, const CommandTable& table, const std::string& cmd,
                         const std::vector<std::string>& args) {
  std::string word = aliasTarget(cmd);
  const CommandDefinition& root = table.root();
  const CommandDefinition* command = findCommand(root.children, word);
  if (command != nullptr && command->action) {
    runWithFlags(ctx, session, table, *command, {&root}, args);
    return;
  }
  if (command != nullptr) {
    // A group: its subcommand by the exact word typed, else the group's help.
    const CommandDefinition* sub = args.empty() ? nullptr : findCommand(command->children, args[0]);
    if (sub != nullptr && sub->action) {
      runWithFlags(ctx, session, table, *sub, {&root, command},
                   std::vector<std::string>(args.begin() + 1, args.end()));
    } else {
      ctx.print(table.helpText(*command));
    }
    return;
  }
  std::string text = joined(word, args);
  if (looksLikeQuestion(text)) {
    askShellQuestion(ctx, text);
    return;
  }
  printLine(ctx, Color::Red, "  ✗ Lệnh không tồn tại: " + word);
  ctx.print("  Gõ " + cyan(ctx, "help") + " để xem danh sách lệnh\n");
}

}  // namespace kest
