/*
 * Resolves the words of help against the command tree and prints the text for the path found,
 * while each completion action hands the whole tree to the generator of its shell.
 */
#include "cli/builtin_commands.h"

#include "cli/command_path.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "core/context.h"

namespace kest {
namespace {

// A word as the "Unknown help topic" line lists it: in backquotes when it can be.
std::string topicWord(const std::string& word) {
  // The bytes are read as unsigned, since a UTF-8 byte from 0x80 up could otherwise be negative
  // and pass for a control character below 0x20.
  for (unsigned char c : word)
    if (c == '`' || (c < 0x20 && c != '\t') || c == 0x7f) return "\"" + word + "\"";
  return "`" + word + "`";
}

}  // namespace

void runHelpCommand(Context& ctx, Session&, const std::vector<std::string>& words) {
  const CommandSpec& root = commandTree();
  FoundCommand found = findCommand(root, words);
  // A path of one element is the root alone, so words left over mean that the first of them
  // matched nothing. Bare help also stops at the root but leaves no words, and gets the root's
  // help.
  if (found.path.size() == 1 && !nonFlagWords(found.rest).empty()) {
    std::string topics;
    for (const auto& w : words) topics += (topics.empty() ? "" : " ") + topicWord(w);
    ctx.printErr("Unknown help topic [" + topics + "]\n");
    ctx.printErr(usageText(found.path));
    return;
  }
  ctx.print(helpText(found.path));
}

void runCompletionBash(Context& ctx, Session&, const std::vector<std::string>&) {
  ctx.print(bashCompletion(commandTree()));
}

void runCompletionZsh(Context& ctx, Session&, const std::vector<std::string>&) {
  ctx.print(zshCompletion(commandTree()));
}

void runCompletionFish(Context& ctx, Session&, const std::vector<std::string>&) {
  ctx.print(fishCompletion(commandTree()));
}

}  // namespace kest
