// A line that names no command but reads as a question goes to the AI, alone: no conversation
// lasts from one question to the next and no command is taken from the answer.
#include "ai/chat_transport.h"
#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "shell/shell_dispatch.h"

namespace kest {

void askShellQuestion(Context& ctx, const std::string& text) {
  ctx.print("\n");
  printLine(ctx, Color::Grey, "  💡 Không tìm thấy lệnh. Gửi cho AI...");
  auto config = loadConfigOrReport(ctx);
  if (!config || config->token.empty()) return;
  Conversation messages{{"user", trimSpace(text)}};
  std::vector<ChatContext> context = collectChatContext(ctx);
  ctx.print("\n");
  streamAIResponse(ctx, *config, messages, context);
}

}  // namespace kest
