#include "ai/chat_request.h"

#include <nlohmann/json.hpp>

#include "ai/lenient_json.h"
#include "util/json_decode.h"

namespace kest {

std::string chatRequestBody(const Conversation& messages, const std::vector<ChatContext>& context,
                            bool stream) {
  using nlohmann::ordered_json;
  ordered_json body = ordered_json::object();
  if (!context.empty()) {
    ordered_json items = ordered_json::array();
    for (const ChatContext& item : context) {
      ordered_json entry = ordered_json::object();
      entry["name"] = item.name;
      entry["content"] = item.content;
      items.push_back(std::move(entry));
    }
    body["context"] = std::move(items);
  }
  ordered_json turns = ordered_json::array();
  for (const ChatMessage& message : messages) {
    ordered_json turn = ordered_json::object();
    turn["role"] = message.role;
    turn["content"] = message.content;
    turns.push_back(std::move(turn));
  }
  body["messages"] = std::move(turns);
  body["mode"] = "cli";
  body["stream"] = stream;
  return decode::dump(body);
}

std::string jsonAnswerContent(std::string_view body) {
  nlohmann::json reply = parseLenientJson(body);
  const nlohmann::json* data = memberAnyCase(reply, "data");
  return data == nullptr ? std::string() : textAnyCase(*data, "content");
}

FallbackAnswer decodeFallbackAnswer(std::string_view body) {
  nlohmann::json reply = parseLenientJson(body);
  FallbackAnswer answer;
  if (const nlohmann::json* data = memberAnyCase(reply, "data"))
    answer.content = textAnyCase(*data, "content");
  // Read from the top level, not from `data`, so an error reply without `data` still yields its
  // message.
  answer.message = textAnyCase(reply, "message");
  return answer;
}

}  // namespace kest
