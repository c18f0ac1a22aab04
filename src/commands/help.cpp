// help [command]: the help of the command the words name, as --help prints it.
#include "commands/commands.h"

#include <ranges>
#include "core/context.h"
#include "util/join.h"

namespace kest {
namespace {

// A word as the "Unknown help topic" line lists it: in backquotes when it can be.
std::string topicWord(const std::string& word) {
  for (unsigned char c : word)
    if (c == '`' || (c < 0x20 && c != '\t') || c == 0x7f) return "\"" + word + "\"";
  return "`" + word + "`";
}

// For words that name no command, "Unknown help topic" and the root's usage on standard error.
Outcome runHelp(const CommandTable& table, Context& ctx, const Words& words) {
  if (const CommandDefinition* command = table.lookup(words)) {
    ctx.print(table.helpText(*command));
    return Outcome::Ok;
  }
  ctx.printErr("Unknown help topic [" + join(words | std::views::transform(topicWord), " ") + "]\n");
  ctx.printErr(table.usageText(table.root()));
  return Outcome::Failed;
}

}  // namespace

CommandDefinition helpCommand(const CommandTable& table) {
  return {
      .use = "help [command]",
      .shortHelp = "Help about any command",
      .longHelp = lines({
          "Help provides help for any command in the application.",
          "Simply type kest-container help [path to command] for full details.",
      }),
      .rule = ArgRule::any(),
      .action = [&table](Context& ctx, Session&, const Words& words) { return runHelp(table, ctx, words); },
  };
}

}  // namespace kest
