#include "shell/shell_suggestions.h"

#include "ai/run_suggestions.h"
#include "console/color.h"
#include "core/context.h"
#include "core/session.h"

namespace kest {
namespace {

bool warnWhenEmpty(Context& ctx, const Session& session) {
  if (!session.suggestedCmds.empty()) return false;
  printLine(ctx, Color::Yellow, "  ⚠ Không có lệnh nào để chạy");
  return true;
}

// The user chose them: they run, but dangerous ones and those reading secrets still ask.
void runEach(Context& ctx, const std::vector<std::string>& commands) {
  runProposals(ctx, commands, Approval::Chosen);
}

}  // namespace

void runShellSuggestions(Context& ctx, Session& session) {
  if (warnWhenEmpty(ctx, session)) return;
  // A copy: the list is emptied after the run whatever the commands do.
  std::vector<std::string> commands = session.suggestedCmds;
  runEach(ctx, commands);
  session.suggestedCmds.clear();
}

void runShellSuggestionsByNumber(Context& ctx, Session& session, const std::vector<std::string>& words) {
  if (warnWhenEmpty(ctx, session)) return;
  if (auto chosen = chosenSuggestions(ctx, session.suggestedCmds, words)) runEach(ctx, *chosen);
}

}  // namespace kest
