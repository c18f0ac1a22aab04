// Running, from the shell, the commands an earlier chat proposed: without a danger check or a
// confirmation, and without reporting anything to the AI.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Context;
struct Session;

// The run words ("y", "yes", "ok", "run", "chạy"): every suggestion, then the list is emptied.
void runShellSuggestions(Context& ctx, Session& session);

// A first word that begins with "/run": suggestion N alone when the second word starts with a
// number from 1 to the count, else every suggestion. The list stays.
void runShellSuggestionsByNumber(Context& ctx, Session& session, const std::vector<std::string>& words);

}  // namespace kest
