// The entry: parse the command line, then run the one selected action.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Context;
struct Session;

// args excludes the program name. Returns the process exit status: 1 only when the parser
// rejects the command line, 0 otherwise.
int execute(Context& ctx, Session& session, const std::vector<std::string>& args);

}  // namespace kest
