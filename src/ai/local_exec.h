// Running a command line the assistant proposed, on this machine.
#pragma once
#include <chrono>
#include <string>

namespace kest {

struct Context;
class Environment;

// How long a command the assistant proposed may run: 120 s, or the whole seconds that
// KEST_AI_COMMAND_TIMEOUT gives (a positive number; anything else is ignored).
inline constexpr std::chrono::seconds AICommandTimeLimit{120};
std::chrono::milliseconds aiCommandTimeLimit(const Environment& env);

// bash -c LINE in ctx.cwd (or the process's directory), stdin /dev/null, output captured through
// one pipe, in a process group of its own: Ctrl-C stops the command, not the tool, and past
// `timeLimit` (zero: none) the group is killed. Prints the command, its output and outcome;
// returns the text reported to the AI.
std::string executeLocalCommand(Context& ctx, const std::string& line,
                                std::chrono::milliseconds timeLimit = std::chrono::milliseconds{0});

}  // namespace kest
