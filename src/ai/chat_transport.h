// One exchange with the AI chat endpoint, and the local context sent with it.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_types.h"
#include "core/outcome.h"

namespace kest {

struct Context;
struct Config;

// One exchange's whole answer text ("" when none) and how the call went: Failed when it
// printed a failure line (no connection, quota, no answer), NotLoggedIn when the service
// refused the token.
struct AIReply {
  std::string text;
  Outcome outcome = Outcome::Ok;
};

// One exchange: prints the answer as it streams.
AIReply exchangeAI(Context& ctx, const Config& config, const Conversation& messages,
                   const std::vector<ChatContext>& context, std::chrono::milliseconds limit);

// One exchange: prints the answer as it streams; returns the whole answer text ("" when none).
std::string streamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                             const std::vector<ChatContext>& context);

// The time limit of one exchange: connecting, sending and reading the answer to its end.
inline constexpr std::chrono::milliseconds kAIExchangeLimit{90000};

// streamAIResponse with another time limit (tests use a short one).
std::string streamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                             const std::vector<ChatContext>& context, std::chrono::milliseconds limit);

// The non-streaming exchange that streamAIResponse falls back to when the stream is refused.
std::string nonStreamAIResponse(Context& ctx, const Config& config, const Conversation& messages,
                                const std::vector<ChatContext>& context,
                                std::chrono::milliseconds limit = kAIExchangeLimit);

// The project's files worth showing the assistant (from the working directory).
std::vector<ChatContext> collectChatContext(Context& ctx);

// Prints a whole answer with the same colouring the stream uses.
void printFormattedAI(Context& ctx, std::string_view text);

}  // namespace kest
