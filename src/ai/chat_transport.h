// One exchange with the AI chat endpoint, and the local context sent with it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_types.h"

namespace kest {

struct Context;
struct Config;

// One exchange: prints the answer as it streams; returns the whole answer text ("" when none).
std::string streamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                             const std::vector<chatContext>& context);

// The project's files worth showing the assistant (from the working directory).
std::vector<chatContext> collectChatContext(Context& ctx);

// Prints a whole answer with the same colouring the stream uses.
void printFormattedAI(Context& ctx, std::string_view text);

}  // namespace kest
