// Running a command line the assistant proposed, on this machine.
#pragma once
#include <string>

namespace kest {

struct Context;

// bash -c LINE in ctx.cwd (or the process's directory), stdin /dev/null, output captured through
// one pipe; prints the command, its output and outcome; returns the text reported to the AI.
std::string executeLocalCommand(Context& ctx, const std::string& line);

}  // namespace kest
