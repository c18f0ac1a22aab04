// The entry: parse the command line, then run the one selected action.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Context;
struct Session;

// args excludes the program name. Returns the process exit status: the action's outcome
// (core/outcome.h), 1 for a refused command line or output that could not be written.
int execute(Context& ctx, Session& session, const std::vector<std::string>& args);

}  // namespace kest
