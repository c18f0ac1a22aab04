// chat (aliases ai-chat, ask): one question with its follow-up loop, or the interactive chat with
// the assistant.
#include <optional>
#include <string>

#include "ai/chat_transport.h"
#include "ai/local_exec.h"
#include "ai/redact.h"
#include "ai/run_suggestions.h"
#include "ai/suggestions.h"
#include "commands/chat_internal.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/report_error.h"
#include "console/text.h"
#include "core/context.h"
#include "core/interrupt.h"
#include "core/session.h"
#include "project/logged_in_client.h"

namespace kest {
namespace {

// Counted in messages, not exchanges: a question and its answer use up two of the 30.
constexpr std::size_t kMaxTurns = 30;
constexpr std::size_t kUserCommandLimit = 3000;

// Compares whole strings, so "run" matches but "run it" does not and goes to the assistant as an
// ordinary message.
bool isOneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

bool isRunWord(const std::string& lowered) {
  return isOneOf(lowered, {"y", "yes", "ok", "chạy", "run", "làm đi", "fix đi", "chạy đi"});
}
// Lacks "fix đi", which the follow-up loop therefore sends to the assistant as a message.
bool isFollowUpRunWord(const std::string& lowered) {
  return isOneOf(lowered, {"y", "yes", "ok", "chạy", "run", "làm đi", "chạy đi"});
}
// Used by the follow-up loop, where declining the proposals with "n" ends the command. The
// interactive chat does not consult this list.
bool isLeaveWord(const std::string& lowered) {
  return isOneOf(lowered, {"/exit", "/q", "exit", "q", "n", "no", "không"});
}

// The space in the prefix keeps a word such as "/runner" from passing as the command.
bool isRunCommand(const std::string& lowered) { return lowered == "/run" || lowered.starts_with("/run "); }

void printPrompt(Context& ctx) { ctx.print("\n  " + cyan(ctx, "You ›") + " "); }

// Sends a typed message and takes the answer's proposals. True when it proposed commands.
bool ask(ChatState& chat, const std::string& text) {
  chat.messages.push_back({"user", text});
  chat.ctx.print("\n");
  std::string answer = streamAIResponse(chat.ctx, chat.config, chat.messages, chat.context);
  // Returns before suggestedCmds is touched, so after a failed exchange "y" still refers to the
  // earlier proposals. The question stays in the history.
  if (answer.empty()) return false;
  chat.messages.push_back({"assistant", answer});
  // Assigned even when nothing was extracted: an answer without commands drops the old proposals,
  // so that a later "y" cannot run them.
  chat.session.suggestedCmds = extractCommands(answer);
  return !chat.session.suggestedCmds.empty();
}

// Proposals run at once in auto-execute mode, else they are listed.
void actOnProposals(ChatState& chat) {
  // Automatic tells the runner that nobody picked these commands, in contrast to Chosen, which the
  // loops pass when the user types a run word.
  if (chat.session.autoExecute) {
    runAllSuggestedCmds(chat.ctx, chat.session, chat.config, chat.messages, chat.context,
                        Approval::Automatic);
  } else {
    printCommandSuggestions(chat.ctx, chat.session.suggestedCmds);
  }
}

void keepLastTurns(Conversation& messages) {
  // With 32 messages the two oldest go and 30 stay. The size test also keeps end() - kMaxTurns
  // from pointing before the beginning.
  if (messages.size() > kMaxTurns) messages.erase(messages.begin(), messages.end() - kMaxTurns);
}

// The question asked with the command. With --output json the answer streams to standard
// error and the document gives it with the commands it proposes; nothing is run.
Outcome oneQuestion(ChatState& chat, const Words& words) {
  std::string question;
  for (const auto& word : words) {
    if (!question.empty()) question += ' ';
    question += word;
  }
  // In JSON mode the header and the echoed question are held back, so that standard output carries
  // just the document.
  if (!chat.ctx.jsonOutput) {
    printChatHeader(chat.ctx);
    chat.ctx.print("  " + cyan(chat.ctx, "You:") + " " + question + "\n\n");
  }
  chat.messages.push_back({"user", question});
  AIReply reply = exchangeAI(chat.ctx, chat.config, chat.messages, chat.context, kAIExchangeLimit);
  // The outcome is passed on as the command's own, unlike in the interactive chat, which carries
  // on after a failed answer and ends with Ok.
  if (reply.outcome != Outcome::Ok) {
    if (!chat.ctx.jsonOutput) chat.ctx.print("\n");
    return reply.outcome;
  }
  const std::string& answer = reply.text;
  if (chat.ctx.jsonOutput) {
    printDocument(chat.ctx, {{"answer", answer}, {"commands", extractCommands(answer)}});
    return Outcome::Ok;
  }
  if (!answer.empty()) {
    chat.messages.push_back({"assistant", answer});
    chat.session.suggestedCmds = extractCommands(answer);
    // The follow-up loop opens just when there is something to run; otherwise the command ends
    // after its one answer.
    if (!chat.session.suggestedCmds.empty()) {
      actOnProposals(chat);
      runCommandLoop(chat);
    }
  }
  chat.ctx.print("\n");
  return Outcome::Ok;
}

void interactiveChat(ChatState& chat) {
  printChatHeader(chat.ctx);
  printChatWelcome(chat.ctx);
  while (!chat.session.quitRequested) {
    printPrompt(chat.ctx);
    std::optional<std::string> line = readChatInput(chat.ctx);
    if (!line) return;
    std::string input = trimSpace(*line);
    if (input.empty()) continue;
    // Handled before lower-casing, because a shell command must keep its case. The tests below go
    // from the narrowest to the widest: slash commands, then run words, and what is left is a
    // message.
    if (input.starts_with("!")) {
      runUserCommand(chat, input);
      continue;
    }
    std::string lowered = toLower(input);
    if (handleChatCommand(chat, lowered, input)) continue;
    // Without proposals a word such as "ok" is no approval and falls through to the assistant.
    if (isRunWord(lowered) && !chat.session.suggestedCmds.empty()) {
      runAllSuggestedCmds(chat.ctx, chat.session, chat.config, chat.messages, chat.context, Approval::Chosen);
      continue;
    }
    if (ask(chat, input)) actOnProposals(chat);
    // Reached only after a question. Output stored by "!" lines in between is kept for that
    // question and trimmed afterwards.
    keepLastTurns(chat.messages);
  }
}

}  // namespace

std::optional<std::string> readChatInput(Context& ctx) {
  // A Ctrl-C that stopped the last answer or command is spent: this prompt waits afresh.
  interrupt::clear();
  std::optional<InputLine> line = ctx.term.readLine();
  // Must come before the completeness test: an empty string makes the callers prompt again, while
  // nullopt ends their loops, so an interrupted line would otherwise risk closing the chat.
  if (line && line->interrupted) return std::string();  // the line is abandoned: a fresh prompt
  if (!line || !line->complete) return std::nullopt;
  std::string text = std::move(line->text);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

void runCommandLoop(ChatState& chat) {
  while (!chat.session.quitRequested) {
    printPrompt(chat.ctx);
    std::optional<std::string> line = readChatInput(chat.ctx);
    if (!line) return;
    std::string input = trimSpace(*line);
    if (input.empty()) continue;
    std::string lowered = toLower(input);
    // Tested first, so a leave word wins over everything else here. Of the slash commands, this
    // loop knows just these and /run; "/clear", for example, is sent as a message.
    if (isLeaveWord(lowered)) return;
    if (input.starts_with("!")) {
      runUserCommand(chat, input);
    } else if (isFollowUpRunWord(lowered) && !chat.session.suggestedCmds.empty()) {
      runAllSuggestedCmds(chat.ctx, chat.session, chat.config, chat.messages, chat.context, Approval::Chosen);
    } else if (isRunCommand(lowered)) {
      handleRunCommand(chat.ctx, chat.session, input, chat.config, chat.messages, chat.context);
    } else if (ask(chat, input)) {
      // Proposals made here are only listed, whatever the auto-execute mode says.
      printCommandSuggestions(chat.ctx, chat.session.suggestedCmds);
    }
  }
}

void runUserCommand(ChatState& chat, const std::string& input) {
  // Relies on the caller having seen the leading "!": substr(1) on an empty view would throw.
  std::string cmd = trimSpace(std::string_view(input).substr(1));
  if (cmd.empty()) return;
  // Typed by the user: no question and no time limit, but its output is still no place for secrets.
  std::string ran = executeLocalCommand(chat.ctx, cmd);
  // Redaction comes before truncation. The other way round, a secret cut in two at the limit might
  // no longer be recognised.
  std::string output = truncateOutput(
      redactForAI(chat.ctx, chat.config, ran, environmentValuesShown(cmd, ran)), kUserCommandLimit);
  chat.messages.push_back({"user", "Tôi vừa chạy `" + cmd + "`, output:\n```\n" + output + "\n```"});
}

namespace {

Outcome runChat(Context& ctx, Session& session, const Words& words) {
  // The interactive chat is a conversation: it has no document to give.
  if (words.empty() && ctx.jsonOutput) return refuseJsonOutput(ctx, "the interactive chat");
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  // Stops before a client is made or project files are collected, neither of which is of use
  // without a login.
  if (config->token.empty()) {
    printLine(ctx, Color::Red, kNotLoggedInLine);
    return Outcome::NotLoggedIn;
  }
  // The initialisers follow the member order of ChatState; the empty braces are the history, which
  // starts with no messages.
  ChatState chat{ctx, session, *config, makeClient(*config, ctx.http), {}, collectChatContext(ctx)};
  if (!words.empty()) return oneQuestion(chat, words);
  interactiveChat(chat);
  return Outcome::Ok;
}

}  // namespace

// Any number of words is accepted: none opens the interactive chat, and several are joined by
// oneQuestion, so quotes around a question are optional. Designated initialisers have to keep the
// order in which CommandDefinition declares its fields.
CommandDefinition chatCommand() {
  return {
      .use = "chat [message]",
      .aliases = {"ai-chat", "ask"},
      .shortHelp = "Chat với Kest AI — trợ lý DevOps thông minh",
      .longHelp = lines({
          "Chat trực tiếp với AI ngay trong terminal.",
          "AI có thể thực thi lệnh trên máy bạn để debug và fix lỗi.",
          "",
          "Chế độ:",
          "  kest-container chat                    Mở chat interactive",
          "  kest-container chat \"fix lỗi build\"    Hỏi nhanh 1 câu",
          "",
          "Trong chat:",
          "  y / Y         Chạy lệnh AI vừa gợi ý",
          "  !command      Chạy lệnh trực tiếp (vd: !docker ps)",
          "  /run N        Chạy lệnh thứ N",
          "  /run all      Chạy tất cả lệnh AI gợi ý",
          "  /auto         Bật/tắt tự động (AI tự chạy lệnh chỉ đọc, lệnh khác hỏi trước)",
          "  /context      Quét dự án gửi cho AI",
          "  /clear        Xóa lịch sử",
          "  /exit         Thoát",
      }),
      .rule = ArgRule::any(),
      .action = runChat,
  };
}

}  // namespace kest
