// The service's AI endpoints: the Dockerfile analysis, and where the chat's event stream is
// asked for (the stream itself is read by ai/chat_transport).
#pragma once
#include <string>
#include <string_view>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// What the AI answered; missing or unreadable members are empty or 0.
struct AIAnalysis {
  std::string dockerfile;  // without a guaranteed final line feed
  long long port = 0;
  std::string model;
};

// POST /container-apps/ai-analyze with a body already serialised (its key order matters);
// "invalid response: …" when the data is no object.
Result<AIAnalysis> analyzeProject(Client& client, std::string body);

// The chat endpoint's address under the API endpoint, in its escaped form, or the reason it is
// not a URL (`parse "<text>": …`).
Result<std::string> aiChatURL(std::string_view apiEndpoint);

}  // namespace kest
