// Running a shell line that is no built-in word: a command of the command table, found by name or
// alias, or else a question for the AI.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/command_definition.h"

namespace kest {

// The shell's own word aliases, applied before the lookup (on the command line ai selects
// analyze; here it opens the chat).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kShellAliases = {{
    {"rm", "destroy"},
    {"delete", "destroy"},
    {"sh", "terminal"},
    {"ssh", "terminal"},
    {"exec", "terminal"},
    {"ai", "chat"},
    {"ask", "chat"},
    {"ls", "apps"},
    {"list", "apps"},
    {"browse", "open"},
    {"change-plan", "upgrade"},
}};

// `cmd` is the lower-cased first word, `args` the other words as typed. When `cmd` names a
// command of the table's root, the line is read by the table's parser as the command line is
// (flags, whose values hold for this line only, the argument rule, "--"); a refused line is one
// red line. Any other line is a question for the AI, or an unknown command.
void executeShellCommand(Context& ctx, Session& session, const CommandTable& table, const std::string& cmd,
                         const std::vector<std::string>& args);

// The question route: one exchange with the AI whose answer is shown and dropped.
void askShellQuestion(Context& ctx, const std::string& text);

}  // namespace kest
