// Running the assistant's proposals and sending what they printed back to it.
#include "ai/run_suggestions.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>

#include "ai/chat_transport.h"
#include "ai/command_sandbox.h"
#include "ai/execution_policy.h"
#include "ai/local_exec.h"
#include "ai/redact.h"
#include "ai/suggestions.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/interrupt.h"
#include "core/session.h"
#include "util/parse_int.h"

namespace kest {
namespace {

constexpr std::size_t kBatchLimit = 4000;

// Reads the answer to a question: only "y" (any case, blanks around it) says yes; the end
// of input says no.
bool confirmed(Context& ctx, const std::string& question = "Chạy?") {
  ctx.print("  " + question + " [y/N]: ");
  std::optional<InputLine> answer = ctx.term.readLine();
  return answer && toLower(trimSpace(answer->text)) == "y";
}

void appendToBatch(std::string& batch, const std::string& cmd, const std::string& output) {
  batch += "$ " + cmd + "\n" + output + "\n";
}

enum class Decision { Run, RunSandboxed, Skip, Pending };

// A file the line reads that is no regular file (a FIFO, a device, a socket) would block or
// never end: such a line is not run by itself.
bool readsSpecialFile(const Context& ctx, const std::string& cmd) {
  for (const std::string& name : namedFiles(cmd)) {
    struct stat st {};
    std::string path = name.starts_with("/") ? name : ctx.path(name);
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

// Whether one command runs: at once (in the sandbox when nobody chose it), after a yes on the
// terminal, or not at all.
Decision decide(Context& ctx, const std::string& cmd, Approval approval, bool sandbox) {
  const bool dangerous = isDangerousCmd(cmd);
  ExecutionVerdict verdict = judgeCommand(cmd);
  const bool terminal = ctx.term.stdinIsTerminal();
  // Seen in the list and chosen with y or /run on the terminal.
  const bool chosen = approval != Approval::Automatic && terminal;
  if (verdict == ExecutionVerdict::Automatic && !dangerous) {
    if (chosen) return Decision::Run;
    // Inside the sandbox this tool has neither its login nor the service: its own commands ask.
    if (sandbox && !hasProgram(cmd, "kest-container") && !readsSpecialFile(ctx, cmd))
      return Decision::RunSandboxed;
    verdict = ExecutionVerdict::Ask;
  }
  // Piped lines were written before the command was ever shown: none of them answers for it.
  if (!terminal) return Decision::Pending;
  if (chosen && verdict == ExecutionVerdict::Ask && !dangerous) return Decision::Run;
  const bool runCommand = approval == Approval::RunCommand;
  const std::string shown = sanitizeText(cmd);
  if (dangerous) {
    ctx.print("\n  " + red(ctx, runCommand ? "⚠" : "⚠ CẢNH BÁO") + " Lệnh nguy hiểm: " + red(ctx, shown) +
              "\n");
  } else if (verdict == ExecutionVerdict::AskSecret) {
    ctx.print("\n  " + yellow(ctx, "⚠") + " Lệnh đọc dữ liệu bí mật: " + yellow(ctx, shown) + "\n");
  } else {
    ctx.print("\n  " + yellow(ctx, "⚡") + " Lệnh cần xác nhận: " + green(ctx, shown) + "\n");
  }
  if (confirmed(ctx)) return Decision::Run;
  if (!(runCommand && dangerous)) printLine(ctx, Color::Yellow, "  ↩ Bỏ qua");
  return Decision::Skip;
}

void printPending(Context& ctx, const std::vector<std::string>& pending) {
  if (pending.empty()) return;
  std::string out = "\n" +
                    paint(ctx, Color::Yellow,
                          "  ⚠ " + std::to_string(pending.size()) +
                              " lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):") +
                    "\n";
  for (const std::string& cmd : pending) {
    out +=
        "    • " + (isDangerousCmd(cmd) ? red(ctx, sanitizeText(cmd)) : green(ctx, sanitizeText(cmd))) + "\n";
  }
  ctx.print(out);
}

// After kMaxAutomaticRounds rounds: whether the user lets the assistant go on.
bool goOn(Context& ctx) {
  const std::string rounds = "  ⚠ AI đã tự chạy " + std::to_string(kMaxAutomaticRounds) + " lượt liền";
  ctx.print("\n");
  if (!ctx.term.stdinIsTerminal()) {
    printLine(ctx, Color::Yellow, rounds + " — dừng lại (không có terminal để hỏi)");
    return false;
  }
  ctx.print(paint(ctx, Color::Yellow, rounds) + "\n");
  return confirmed(ctx, "Tiếp tục?");
}

// Sends a report turn and takes the answer's proposals. True when the answer proposed
// commands (now in session.suggestedCmds).
bool reportAndListen(Context& ctx, Session& session, const Config& config, Conversation& messages,
                     const std::vector<ChatContext>& context, std::string report) {
  messages.push_back({"user", std::move(report)});
  ctx.print("\n");
  std::string answer = streamAIResponse(ctx, config, messages, context);
  if (answer.empty()) return false;
  messages.push_back({"assistant", answer});
  session.suggestedCmds = extractCommands(answer);
  return !session.suggestedCmds.empty();
}

}  // namespace

std::vector<std::string> environmentValuesShown(const std::string& cmd, const std::string& output) {
  if (!hasProgram(cmd, "kest-container") || cmd.find("env") == std::string::npos) return {};
  return printedEnvironmentValues(output);
}

std::string runProposals(Context& ctx, const std::vector<std::string>& cmds, Approval approval,
                         std::vector<std::string>* printedValues) {
  const std::chrono::milliseconds limit = aiCommandTimeLimit(ctx.env);
  const bool sandbox = automaticSandbox(ctx).files;
  std::string batch;
  std::vector<std::string> pending;
  for (const std::string& cmd : cmds) {
    // Ctrl-C stopped one of them: the rest stay unrun (the report then fails quietly too).
    if (interrupt::pending()) break;
    switch (decide(ctx, cmd, approval, sandbox)) {
      case Decision::Run: {
        std::string output = executeLocalCommand(ctx, cmd, limit);
        if (printedValues != nullptr) {
          for (std::string& value : environmentValuesShown(cmd, output))
            printedValues->push_back(std::move(value));
        }
        appendToBatch(batch, cmd, output);
        break;
      }
      case Decision::RunSandboxed:
        appendToBatch(batch, cmd, executeSandboxedCommand(ctx, cmd, sandboxedCommandTimeLimit(ctx.env)));
        break;
      case Decision::Pending:
        pending.push_back(cmd);
        break;
      case Decision::Skip:
        break;
    }
  }
  printPending(ctx, pending);
  return batch;
}

void runAllSuggestedCmds(Context& ctx, Session& session, const Config& config, Conversation& messages,
                         const std::vector<ChatContext>& context, Approval approval) {
  // In auto-execute mode each answer's proposals run in turn, for as long as answers propose
  // something and the rounds stay within the limit: a loop, so the depth stays flat.
  int automaticRounds = 0;
  while (!session.suggestedCmds.empty()) {
    if (approval == Approval::Automatic) {
      if (automaticRounds == kMaxAutomaticRounds) {
        if (!goOn(ctx)) {
          printCommandSuggestions(ctx, session.suggestedCmds);
          return;
        }
        automaticRounds = 0;
      }
      ++automaticRounds;
    }
    std::vector<std::string> printed;
    std::string batch = runProposals(ctx, session.suggestedCmds, approval, &printed);
    // What later answers propose was chosen by nobody.
    approval = Approval::Automatic;
    if (batch.empty()) return;
    std::string report = "Tôi đã chạy lệnh, kết quả:\n```\n" +
                         truncateOutput(redactForAI(ctx, config, batch, printed), kBatchLimit) +
                         "\n```\nPhân tích kết quả và cho tôi bước tiếp theo.";
    if (!reportAndListen(ctx, session, config, messages, context, std::move(report))) return;
    if (!session.autoExecute) {
      printCommandSuggestions(ctx, session.suggestedCmds);
      return;
    }
  }
}

std::optional<std::vector<std::string>> chosenSuggestions(Context& ctx, const std::vector<std::string>& cmds,
                                                          const std::vector<std::string>& words) {
  if (words.size() <= 1 || toLower(words[1]) == "all") return cmds;
  std::optional<long long> n = parseLeadingInt<long long>(words[1]);
  if (!n || *n < 1 || *n > static_cast<long long>(cmds.size())) {
    std::string count = std::to_string(cmds.size());
    printChatFailure(ctx, "  Không hợp lệ. Có " + count + " lệnh (1-" + count + ")");
    return std::nullopt;
  }
  return std::vector<std::string>{cmds[static_cast<std::size_t>(*n - 1)]};
}

void handleRunCommand(Context& ctx, Session& session, const std::string& line, const Config& config,
                      Conversation& messages, const std::vector<ChatContext>& context) {
  if (session.suggestedCmds.empty()) {
    printLine(ctx, Color::Yellow, "  ⚠ Không có lệnh nào để chạy");
    return;
  }
  std::optional<std::vector<std::string>> chosen =
      chosenSuggestions(ctx, session.suggestedCmds, splitFields(line));
  if (!chosen) return;

  std::vector<std::string> printed;
  std::string batch = runProposals(ctx, *chosen, Approval::RunCommand, &printed);
  if (batch.empty()) return;
  std::string report = "Kết quả:\n```\n" +
                       truncateOutput(redactForAI(ctx, config, batch, printed), kBatchLimit) +
                       "\n```\nPhân tích và cho bước tiếp.";
  // What this answer proposes is only listed, never run by itself.
  if (reportAndListen(ctx, session, config, messages, context, std::move(report))) {
    printCommandSuggestions(ctx, session.suggestedCmds);
  }
}

}  // namespace kest
