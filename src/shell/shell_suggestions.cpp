#include "shell/shell_suggestions.h"

#include <optional>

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

// A decimal integer read from the start of the word: an optional sign, then digits; the rest is
// ignored. Nothing when no digit follows, or when the number does not fit.
std::optional<long long> leadingNumber(const std::string& word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  if (i >= word.size() || word[i] < '0' || word[i] > '9') return std::nullopt;
  long long value = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    if (value > (1LL << 40)) return std::nullopt;  // far beyond any list; out of range either way
    value = value * 10 + (word[i] - '0');
  }
  return negative ? -value : value;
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
  std::vector<std::string> commands = session.suggestedCmds;
  if (words.size() >= 2) {
    auto n = leadingNumber(words[1]);
    if (n && *n >= 1 && *n <= static_cast<long long>(commands.size())) {
      runEach(ctx, {commands[static_cast<std::size_t>(*n - 1)]});
      return;
    }
  }
  runEach(ctx, commands);
}

}  // namespace kest
