#include "cli/parse.h"

#include <algorithm>
#include <optional>
#include <ranges>
#include <utility>

#include "cli/command_table.h"
#include "cli/flag_parser.h"
#include "cli/suggest.h"
#include "core/session.h"
#include "util/join.h"
#include "util/quote.h"

namespace kest {

std::string missingRequiredFlag(const CommandDefinition& command, const FlagValues& values) {
  if (command.requireOneOf.empty()) return {};
  if (std::any_of(command.requireOneOf.begin(), command.requireOneOf.end(),
                  [&](const FlagDefinition* flag) { return values.given(*flag); }))
    return {};
  const std::string names =
      join(command.requireOneOf | std::views::transform(&FlagDefinition::longName), " ");
  return "at least one of the flags in the group [" + names + "] is required";
}

ParseResult readCommandLine(const CommandDefinition& root, FoundCommand found, Session& session) {
  ParseResult result;
  result.path = found.path;
  const CommandDefinition& command = *found.path.back();

  // A first word that names no command is refused before any flag is read, at the root as
  // under a group ("env lst").
  if ((found.path.size() == 1 && command.rule.kind == ArgRule::Kind::None) || command.isGroup()) {
    auto words = nonFlagWords(root, found.rest);
    if (!words.empty()) {
      result.kind = ParseResult::Kind::Error;
      result.unknownCommand = true;
      result.error = "unknown command " + goQuote(words.front()) + " for " + goQuote(pathText(found.path)) +
                     suggestionsText(command, words.front());
      return result;
    }
  }

  // The command's own flags and the persistent ones of the commands on its path.
  std::vector<const FlagDefinition*> accepted = command.flags;
  for (const CommandDefinition* c : found.path)
    accepted.insert(accepted.end(), c->persistentFlags.begin(), c->persistentFlags.end());
  FlagParse flags = parseFlags(accepted, found.rest, session.flags);
  if (!flags.error.empty()) {
    result.kind = ParseResult::Kind::Error;
    result.error = flags.error;
    return result;
  }
  // A command that takes a command line after "--" finds the "--" where it was typed.
  const bool keepsDash = command.commandAfterDash && flags.wordsBeforeDash;
  result.words = keepsDash ? flags.wordsWithDash() : std::move(flags.words);
  if (flags.help || !command.action) {
    result.kind = ParseResult::Kind::Help;
    return result;
  }

  if (command.rule.kind == ArgRule::Kind::None && !result.words.empty()) {
    result.kind = ParseResult::Kind::Error;
    result.error =
        "unknown command " + goQuote(result.words.front()) + " for " + goQuote(pathText(found.path));
    return result;
  }
  // Only the words before the "--" are the command's own arguments.
  const std::size_t counted = keepsDash ? *flags.wordsBeforeDash : result.words.size();
  std::string refusal = command.rule.check(static_cast<int>(counted));
  if (!refusal.empty()) {
    result.kind = ParseResult::Kind::Error;
    result.error = refusal;
    return result;
  }
  if (std::string missing = missingRequiredFlag(command, session.flags); !missing.empty()) {
    result.kind = ParseResult::Kind::Error;
    result.error = missing;
    return result;
  }
  result.kind = ParseResult::Kind::Run;
  return result;
}

ParseResult parseCommandLine(const CommandDefinition& root, const std::vector<std::string>& args,
                             Session& session) {
  return readCommandLine(root, findCommand(root, args), session);
}

ParseResult parseCommandLine(const std::vector<std::string>& args, Session& session) {
  // Most lines name one plain command: its definition alone is built, not the whole table.
  if (std::optional<FoundCommand> found = findCommandAlone(args)) {
    const CommandDefinition& root = *found->path.front();
    return readCommandLine(root, std::move(*found), session);
  }
  return parseCommandLine(commandTree(), args, session);
}

}  // namespace kest
