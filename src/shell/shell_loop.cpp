#include "shell/shell.h"

#include <string>
#include <vector>

#include "ai/local_exec.h"
#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "core/interrupt.h"
#include "core/session.h"
#include "shell/line_editor.h"
#include "shell/shell_banner.h"
#include "shell/shell_completion.h"
#include "shell/shell_dispatch.h"
#include "shell/shell_input.h"
#include "shell/shell_suggestions.h"

namespace kest {
namespace {

bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

enum class Next { Prompt, Leave };

// A built-in word (the first word decides; further words are ignored), or a command.
Next runWords(Context& ctx, Session& session, const CommandTable& table, const Config& startConfig,
              std::vector<std::string> words) {
  std::string first = toLower(words[0]);
  if (isOneOf(first, {"?", "help"})) {
    printShellHelp(ctx);
  } else if (isOneOf(first, {"q", "exit", "quit"})) {
    ctx.print("\n");
    printLine(ctx, Color::Grey, "  👋 Tạm biệt!");
    ctx.print("\n");
    return Next::Leave;
  } else if (isOneOf(first, {"cls", "clear"})) {
    ctx.print("\033[H\033[2J");
    printShellBanner(ctx, startConfig);
  } else if (isOneOf(first, {"y", "yes", "ok", "run", "chạy"})) {
    runShellSuggestions(ctx, session);
  } else if (first.starts_with("/run")) {
    runShellSuggestionsByNumber(ctx, session, words);
  } else {
    words.erase(words.begin());
    executeShellCommand(ctx, session, table, first, words);
  }
  return Next::Prompt;
}

}  // namespace

void runShell(Context& ctx, Session& session, const CommandTable& table) {
  // For the shell's whole life Ctrl-C stops what runs (a call, `logs -f`, a program) or
  // abandons the line being typed, and the prompt comes back; it never ends the shell.
  interrupt::Scope interrupts;
  // The banner shows the login state of the shell's start, also when "clear" prints it again.
  Config startConfig;
  if (auto loaded = loadConfigOrReport(ctx)) startConfig = *loaded;
  printShellBanner(ctx, startConfig);

  CachedAppNames appNames(ctx);
  ShellLineEditor editor(ctx, [&](std::string_view lineSoFar) {
    return shellCompletions(lineSoFar, table.root(),
                            [&]() -> const std::vector<std::string>& { return appNames(); });
  });
  while (!session.quitRequested) {
    interrupt::clear();
    ctx.print("\n  " + cyan(ctx, "kest ›") + " ");
    auto line = ctx.term.readLine();
    if (line && line->interrupted) continue;  // the line is abandoned: a fresh prompt
    if (!line || !line->complete) {
      // End of input; a last line without a line feed is dropped.
      ctx.print("\n");
      return;
    }
    std::string input = trimSpace(line->text);
    if (input.empty()) continue;
    if (input.starts_with("!")) {
      std::string command = trimSpace(std::string_view(input).substr(1));
      if (!command.empty()) executeLocalCommand(ctx, command);
      continue;
    }
    std::vector<std::string> words = parseShellInput(input);
    // "kest-container apps" typed out of habit runs as "apps".
    if (!words.empty() && words.front() == table.root().name()) words.erase(words.begin());
    if (words.empty()) continue;
    if (runWords(ctx, session, table, startConfig, std::move(words)) == Next::Leave) return;
  }
}

}  // namespace kest
