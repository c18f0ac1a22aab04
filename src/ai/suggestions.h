// Commands proposed in an AI answer: finding them, judging them and listing them.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct Context;

// The command lines an answer proposes, in order, without duplicates, at most 10.
std::vector<std::string> extractCommands(std::string_view answer);

// Whether the first word of a line names a program the assistant may propose.
bool isKnownCommand(std::string_view word);
// Whether a proposed line looks like something to run (its first word is known).
bool isExecutableCmd(std::string_view cmd);
// Whether a line needs a typed confirmation before it runs.
bool isDangerousCmd(std::string_view cmd);

// Prints the numbered list of proposals and how to run them.
void printCommandSuggestions(Context& ctx, const std::vector<std::string>& cmds);

// The text cut to at most `limit` bytes, with a marker when something was cut.
std::string truncateOutput(std::string_view text, size_t limit);

}  // namespace kest
