// The AI chat's conversation records, as they travel in the request body.
#pragma once
#include <string>
#include <vector>

namespace kest {

// One turn of the conversation: JSON "role" and "content".
struct ChatMessage {
  std::string role;
  std::string content;
};

// A named piece of local context sent along with the question: JSON "name" and "content".
struct ChatContext {
  std::string name;
  std::string content;
};

using Conversation = std::vector<ChatMessage>;

}  // namespace kest
