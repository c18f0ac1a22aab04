// Running a command line the assistant proposed, on this machine.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace kest {

struct Context;
class Environment;

// How long a command the assistant proposed may run: 120 s, or the whole seconds that
// KEST_AI_COMMAND_TIMEOUT gives (a positive number; anything else is ignored).
inline constexpr std::chrono::seconds kAICommandTimeLimit{120};
std::chrono::milliseconds aiCommandTimeLimit(const Environment& env);

// How long a command that runs by itself in the sandbox may run: 30 s, or less when
// KEST_AI_COMMAND_TIMEOUT says so.
inline constexpr std::chrono::seconds kSandboxedCommandTimeLimit{30};
std::chrono::milliseconds sandboxedCommandTimeLimit(const Environment& env);

// The output of a command kept for showing and reporting; the rest is counted, not stored.
inline constexpr std::size_t kCommandOutputLimit = std::size_t{1} << 20;

// bash -c LINE in ctx.cwd (or the process's directory), stdin /dev/null, output captured through
// one pipe (up to kCommandOutputLimit), in a process group of its own: Ctrl-C stops the command,
// not the tool, and past `timeLimit` (zero: none) the group is killed. Prints the command, its
// output and outcome; returns the text reported to the AI.
std::string executeLocalCommand(Context& ctx, const std::string& line,
                                std::chrono::milliseconds timeLimit = std::chrono::milliseconds{0});

// executeLocalCommand inside the sandbox of ai/command_sandbox.h, with a scratch directory made
// for it and removed after. A command that cannot be sandboxed does not run.
std::string executeSandboxedCommand(Context& ctx, const std::string& line,
                                    std::chrono::milliseconds timeLimit);

}  // namespace kest
