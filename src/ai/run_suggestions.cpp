// Running the assistant's proposals and sending what they printed back to it.
#include "ai/run_suggestions.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "ai/chat_transport.h"
#include "ai/local_exec.h"
#include "ai/suggestions.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"

namespace kest {
namespace {

constexpr std::size_t kBatchLimit = 4000;

// Reads the answer to a danger question: only "y" (any case, blanks around it) says yes; the
// end of input says no.
bool confirmed(Context& ctx) {
  ctx.print("  Chạy? [y/N]: ");
  std::optional<InputLine> answer = ctx.term.readLine();
  return answer && toLower(trimSpace(answer->text)) == "y";
}

void appendToBatch(std::string& batch, const std::string& cmd, const std::string& output) {
  batch += "$ " + cmd + "\n" + output + "\n";
}

// Sends a report turn and takes the answer's proposals. True when the answer proposed
// commands (now in session.suggestedCmds).
bool reportAndListen(Context& ctx, Session& session, const Config& config, Conversation& messages,
                     const std::vector<chatContext>& context, std::string report) {
  messages.push_back({"user", std::move(report)});
  ctx.print("\n");
  std::string answer = streamAIResponse(ctx, config, messages, context);
  if (answer.empty()) return false;
  messages.push_back({"assistant", answer});
  session.suggestedCmds = extractCommands(answer);
  return !session.suggestedCmds.empty();
}

// The number a word starts with (an optional sign, then digits); nothing when it starts
// with no number or the number does not fit.
std::optional<long long> leadingNumber(std::string_view word) {
  std::size_t digitsAt = (!word.empty() && (word[0] == '+' || word[0] == '-')) ? 1 : 0;
  if (digitsAt >= word.size() || word[digitsAt] < '0' || word[digitsAt] > '9') return std::nullopt;
  std::string number(word.substr(0, digitsAt));
  for (std::size_t i = digitsAt; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) number += word[i];
  errno = 0;
  long long value = std::strtoll(number.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

void runAllSuggestedCmds(Context& ctx, Session& session, const Config& config, Conversation& messages,
                         const std::vector<chatContext>& context) {
  // In auto-execute mode each answer's proposals run in turn, for as long as answers propose
  // something: a loop, so the depth stays flat however long that goes on.
  while (!session.suggestedCmds.empty()) {
    std::string batch;
    const std::vector<std::string> cmds = session.suggestedCmds;
    for (const std::string& cmd : cmds) {
      if (isDangerousCmd(cmd)) {
        ctx.print("\n  " + red(ctx, "⚠ CẢNH BÁO") + " Lệnh nguy hiểm: " + red(ctx, sanitizeText(cmd)) + "\n");
        if (!confirmed(ctx)) {
          printLine(ctx, Color::Yellow, "  ↩ Bỏ qua");
          continue;
        }
      }
      appendToBatch(batch, cmd, executeLocalCommand(ctx, cmd));
    }
    if (batch.empty()) return;
    std::string report = "Tôi đã chạy lệnh, kết quả:\n```\n" + truncateOutput(batch, kBatchLimit) +
                         "\n```\nPhân tích kết quả và cho tôi bước tiếp theo.";
    if (!reportAndListen(ctx, session, config, messages, context, std::move(report))) return;
    if (!session.autoExecute) {
      printCommandSuggestions(ctx, session.suggestedCmds);
      return;
    }
  }
}

void handleRunCommand(Context& ctx, Session& session, const std::string& line, const Config& config,
                      Conversation& messages, const std::vector<chatContext>& context) {
  if (session.suggestedCmds.empty()) {
    printLine(ctx, Color::Yellow, "  ⚠ Không có lệnh nào để chạy");
    return;
  }
  const std::vector<std::string> cmds = session.suggestedCmds;
  std::vector<std::string> chosen;
  std::vector<std::string> words = splitFields(line);
  if (words.size() <= 1 || toLower(words[1]) == "all") {
    chosen = cmds;
  } else {
    std::optional<long long> n = leadingNumber(words[1]);
    if (!n || *n < 1 || *n > static_cast<long long>(cmds.size())) {
      std::string count = std::to_string(cmds.size());
      printLine(ctx, Color::Red, "  ✗ Không hợp lệ. Có " + count + " lệnh (1-" + count + ")");
      return;
    }
    chosen = {cmds[static_cast<std::size_t>(*n - 1)]};
  }

  std::string batch;
  for (const std::string& cmd : chosen) {
    if (isDangerousCmd(cmd)) {
      ctx.print("\n  " + red(ctx, "⚠") + " Lệnh nguy hiểm: " + red(ctx, sanitizeText(cmd)) + "\n");
      if (!confirmed(ctx)) continue;
    }
    appendToBatch(batch, cmd, executeLocalCommand(ctx, cmd));
  }
  if (batch.empty()) return;
  std::string report =
      "Kết quả:\n```\n" + truncateOutput(batch, kBatchLimit) + "\n```\nPhân tích và cho bước tiếp.";
  // What this answer proposes is only listed, never run by itself.
  if (reportAndListen(ctx, session, config, messages, context, std::move(report))) {
    printCommandSuggestions(ctx, session.suggestedCmds);
  }
}

}  // namespace kest
