// The AI chat endpoint's request body and the answers read from its JSON replies.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_types.h"

namespace kest {

// {"context":[...],"messages":[...],"mode":"cli","stream":...} with the keys in that order;
// "context" is left out when the list is empty. Invalid UTF-8 is sent as U+FFFD.
std::string chatRequestBody(const Conversation& messages, const std::vector<ChatContext>& context,
                            bool stream);

// `content` inside `data` of a JSON answer; empty when the body does not parse.
std::string jsonAnswerContent(std::string_view body);

// The reply to the non-streaming request: `content` inside `data`, and `message`.
struct FallbackAnswer {
  std::string content;
  std::string message;
};
FallbackAnswer decodeFallbackAnswer(std::string_view body);

}  // namespace kest
