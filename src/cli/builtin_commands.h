// Actions of the commands that come with the command line itself: help and completion.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Context;
struct Session;

// `help [command...]`: the help of the named command on standard output; for a path that names
// no command, "Unknown help topic" and the root's usage on standard error.
void runHelpCommand(Context& ctx, Session& session, const std::vector<std::string>& words);

// `completion bash|zsh|fish`: the completion script on standard output.
void runCompletionBash(Context& ctx, Session& session, const std::vector<std::string>& words);
void runCompletionZsh(Context& ctx, Session& session, const std::vector<std::string>& words);
void runCompletionFish(Context& ctx, Session& session, const std::vector<std::string>& words);

}  // namespace kest
