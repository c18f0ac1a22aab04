// The slash commands of the interactive chat.
#include "ai/chat_transport.h"
#include "ai/run_suggestions.h"
#include "commands/chat_internal.h"
#include "console/color.h"
#include "core/context.h"
#include "core/session.h"

namespace kest {
namespace {

// The bare words count too, so typing "exit" in the interactive chat leaves it and is not sent to
// the assistant.
bool isQuitWord(const std::string& lowered) {
  return lowered == "/exit" || lowered == "/quit" || lowered == "/q" || lowered == "exit" ||
         lowered == "quit";
}

// The whole process ends: every prompt loop sees quitRequested and returns.
void quit(ChatState& chat) {
  chat.ctx.print("\n");
  printLine(chat.ctx, Color::Grey, "  👋 Tạm biệt!");
  chat.ctx.print("\n");
  chat.session.quitRequested = true;
}

void clearConversation(ChatState& chat) {
  chat.messages.clear();
  // Proposals go with the history, or "y" could still run a command from a conversation that is no
  // longer there. The project context and the auto-execute mode are kept.
  chat.session.suggestedCmds.clear();
  // Moves the cursor to the top left corner, then erases the screen.
  chat.ctx.print("\033[H\033[2J");
  printChatHeader(chat.ctx);
  printLine(chat.ctx, Color::Grey, "  ♻ Đã xóa lịch sử hội thoại");
}

// Scans again to show what the assistant could see; the chat keeps its first context.
void rescanContext(ChatState& chat) {
  std::vector<ChatContext> found = collectChatContext(chat.ctx);
  if (found.empty()) {
    printLine(chat.ctx, Color::Yellow, "  ⚠ Không tìm thấy file dự án");
  } else {
    printLine(chat.ctx, Color::Green, "  ✓ Đã quét " + std::to_string(found.size()) + " files dự án");
  }
}

void toggleAutoExecute(ChatState& chat) {
  bool wasOn = chat.session.autoExecute;
  // actOnProposals reads this flag when the next proposals arrive; commands already listed are not
  // started by switching it on.
  chat.session.autoExecute = !wasOn;
  if (wasOn) {
    printLine(chat.ctx, Color::Yellow, "  ⚠ Auto-execute TẮT — AI sẽ hỏi trước khi chạy");
  } else {
    printLine(chat.ctx, Color::Green,
              "  ✓ Auto-execute BẬT — AI tự chạy lệnh chỉ đọc, lệnh khác sẽ hỏi trước");
  }
}

}  // namespace

// Matching is exact apart from /run, which takes an argument. "/clear now" therefore gives false,
// and the caller goes on to treat it as a message.
bool handleChatCommand(ChatState& chat, const std::string& lowered, const std::string& typed) {
  if (isQuitWord(lowered)) {
    quit(chat);
  } else if (lowered == "/clear" || lowered == "/reset") {
    clearConversation(chat);
  } else if (lowered == "/context") {
    rescanContext(chat);
  } else if (lowered == "/help") {
    printChatHelp(chat.ctx);
  } else if (lowered == "/apps") {
    runListApps(chat.ctx, chat.client);
  } else if (lowered == "/logs") {
    runQuickLogs(chat.ctx, chat.client);
  } else if (lowered == "/auto") {
    toggleAutoExecute(chat);
  } else if (lowered == "/run" || lowered.starts_with("/run ")) {
    // Gets the line as typed, not the lowered copy used for matching.
    handleRunCommand(chat.ctx, chat.session, typed, chat.config, chat.messages, chat.context);
  } else {
    return false;
  }
  return true;
}

}  // namespace kest
