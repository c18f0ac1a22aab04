// The AI endpoints: Dockerfile analysis and the DevOps chat (event stream or JSON).
#include "mock_ai_rules.h"
#include "mock_handlers.h"

namespace kest::mock {
namespace {

// A list of {name, content} objects under `field`; false with `refusal` set when malformed.
bool readNamedTexts(const Json& value, const std::string& field, std::vector<NamedText>& out,
                    MockReply& refusal) {
  // Whenever this returns false, refusal is filled in. Items read before the bad one stay in out,
  // so a caller has to drop the list on failure.
  if (!value.is_array()) {
    refusal = invalid(field, "The " + field + " field must be an array.");
    return false;
  }
  for (size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    // The position is part of the field name, so a bad name in the second file is reported as
    // files.1.name.
    std::string at = field + "." + std::to_string(i);
    // contains has to come before the lookup: reading a missing key from a const Json object is
    // undefined.
    if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) {
      refusal = invalid(at + ".name", "The " + at + ".name field must be a string.");
      return false;
    }
    // Content is optional: a missing or null one ends up as an empty text, any other non-text is
    // refused.
    Json content = item.value("content", Json(""));
    if (!content.is_string() && !content.is_null()) {
      refusal = invalid(at + ".content", "The " + at + ".content field must be a string.");
      return false;
    }
    out.push_back({item["name"].get<std::string>(), content.is_string() ? content.get<std::string>() : ""});
  }
  return true;
}

// Wraps one piece of the answer as a server-sent event; the blank line at the end is what closes
// the event. For the last event content is ignored: the delta is empty and finish_reason turns
// from null to "stop".
std::string streamEvent(const std::string& content, bool last) {
  Json event = {{"id", "chatcmpl-kest-mock"},
                {"object", "chat.completion.chunk"},
                {"model", kMockModel},
                {"choices", Json::array({{{"index", 0},
                                          {"delta", last ? Json::object() : Json{{"content", content}}},
                                          {"finish_reason", last ? Json("stop") : Json(nullptr)}}})}};
  return "data: " + dumpJson(event) + "\n\n";
}

}  // namespace

MockReply analyzeProject(Call& call) {
  const Json files = call.body.value("files", Json());
  // A missing field, a non-array and an empty array share this answer, so dockerfileFor gets at
  // least one file.
  if (!files.is_array() || files.empty()) return invalid("files", "The files field is required.");
  std::vector<NamedText> named;
  MockReply refusal;
  if (!readNamedTexts(files, "files", named, refusal)) return refusal;
  DockerfileAnswer answer = dockerfileFor(named);
  return success({{"dockerfile", answer.dockerfile}, {"port", answer.port}, {"model", kMockModel}},
                 "Dockerfile generated.");
}

MockReply aiChat(Call& call) {
  const Json messages = call.body.value("messages", Json());
  if (!messages.is_array() || messages.empty()) return invalid("messages", "The messages field is required.");
  std::vector<ChatTurn> turns;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Json& m = messages[i];
    std::string at = "messages." + std::to_string(i);
    if (!m.is_object() || !m.contains("role") || !m["role"].is_string() ||
        (m["role"] != "user" && m["role"] != "assistant" && m["role"] != "system")) {
      return invalid(at + ".role", "The selected " + at + ".role is invalid.");
    }
    if (!m.contains("content") || !m["content"].is_string()) {
      return invalid(at + ".content", "The " + at + ".content field must be a string.");
    }
    turns.push_back({m["role"].get<std::string>(), m["content"].get<std::string>()});
  }
  // back() is valid here: messages was not empty and each entry that passed the checks added one
  // turn.
  if (turns.back().role != "user") return invalid("messages", "The last message must come from the user.");
  std::vector<NamedText> context;
  MockReply refusal;
  // Context may be left out or null, which leaves the list empty; only a value that is present is
  // checked.
  if (call.body.contains("context") && !call.body["context"].is_null() &&
      !readNamedTexts(call.body["context"], "context", context, refusal)) {
    return refusal;
  }

  // A reference, so that the countdown lands in the shared state. It is taken after all checks, so
  // a malformed request costs no answer.
  int& left = call.state.aiAnswersLeft;
  // Zero means used up, a positive number counts down, and a negative one is never changed and so
  // sets no limit. Starting from 2, two chats are answered and the third gets 402.
  if (left == 0) return failure(402, "AI quota exceeded. Top up your AI credits to continue.");
  if (left > 0) --left;

  std::string answer = chatAnswer(turns, context);
  // A boolean in the body wins over the Accept header; with no stream field, or one of another
  // type, the header decides.
  bool stream = call.body.contains("stream") && call.body["stream"].is_boolean()
                    ? call.body["stream"].get<bool>()
                    : call.request.header("Accept").find("text/event-stream") != std::string::npos;
  if (!stream) return success({{"content", answer}, {"model", kMockModel}});

  MockReply reply;
  reply.contentType = "text/event-stream";
  // The pieces keep their blanks and line feeds, so a client that joins the deltas gets the answer
  // back unchanged.
  for (const auto& piece : answerPieces(answer)) reply.streamChunks.push_back(streamEvent(piece, false));
  reply.streamChunks.push_back(streamEvent("", true));
  // The end marker is plain text rather than JSON and has to be the final chunk, after the event
  // that carries finish_reason.
  reply.streamChunks.push_back("data: [DONE]\n\n");
  return reply;
}

}  // namespace kest::mock
