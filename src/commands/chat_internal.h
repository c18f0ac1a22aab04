// The pieces of the chat command, shared by its files.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_types.h"
#include "api/client.h"
#include "config/config.h"

namespace kest {

struct Context;
struct Session;

// Everything one chat holds while it runs.
struct ChatState {
  Context& ctx;
  Session& session;
  Config config;
  Client client;  // serves /apps and /logs
  Conversation messages;
  std::vector<ChatContext> context;  // collected once, when the chat starts
};

// The next line without its line end; nothing at the end of input or a read error, and also
// for a last line that no newline ends (it is dropped). A line abandoned with Ctrl-C reads as
// an empty one.
std::optional<std::string> readChatInput(Context& ctx);

// Performs a slash command of the interactive chat; false when the line is none.
bool handleChatCommand(ChatState& chat, const std::string& lowered, const std::string& typed);

// The follow-up loop of a one-question chat.
void runCommandLoop(ChatState& chat);

// A line typed after "!": runs it and keeps its output for the next message.
void runUserCommand(ChatState& chat, const std::string& input);

void printChatHeader(Context& ctx);
void printChatWelcome(Context& ctx);
void printChatHelp(Context& ctx);

// The /apps and /logs views.
void runListApps(Context& ctx, Client& client);
void runQuickLogs(Context& ctx, Client& client);

}  // namespace kest
