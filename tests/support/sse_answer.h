// An answer of the AI chat endpoint as the event stream the service sends, for loopback servers
// that play the assistant.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace kest::testing {

// The answer as an event stream, cut after each blank.
inline std::string sseBody(const std::string& answer) {
  std::string body = ": hello\n\n";
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    nlohmann::json event = {{"choices", nlohmann::json::array({{{"delta", {{"content", piece}}}}})}};
    body += "data: " + event.dump() + "\n\n";
    piece.clear();
  };
  for (char c : answer) {
    piece += c;
    if (c == ' ') flush();
  }
  flush();
  return body + "data: [DONE]\n\n";
}

}  // namespace kest::testing
