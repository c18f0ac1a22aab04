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

// A first word that begins with "/run": the suggestions it chooses as the chat's /run does
// (every one, or suggestion N alone); an N out of range, or a second word that is no number,
// is refused with one red line. The list stays.
void runShellSuggestionsByNumber(Context& ctx, Session& session, const std::vector<std::string>& words);

}  // namespace kest
