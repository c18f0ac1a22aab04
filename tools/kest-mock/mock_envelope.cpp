/*
 * Builds the JSON replies that the handlers send and reads the JSON they receive. The four reply
 * builders differ in status and extra keys but share one envelope, and they all serialise through
 * dumpJson, so text echoed from a request cannot make a reply throw.
 */
#include "mock_envelope.h"

namespace kest::mock {

std::string dumpJson(const Json& value) {
  // Texts taken from a request (a Host header, a query) may hold bytes that are not UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

MockReply success(const Json& data, const std::string& message, int status) {
  Json envelope = {{"status", "success"}, {"message", message}, {"data", data}};
  return MockReply{status, "application/json", dumpJson(envelope), {}};
}

MockReply successList(const Json& items) {
  auto count = static_cast<int>(items.size());
  // An empty list gives from 0, to 0 and per_page 15; 20 items give from 1, to 20 and per_page 20,
  // so last_page 1 stays true for both.
  Json envelope = {{"status", "success"},
                   {"message", "OK"},
                   {"data", items},
                   {"meta",
                    {{"current_page", 1},
                     {"from", count > 0 ? 1 : 0},
                     {"last_page", 1},
                     {"per_page", std::max(count, 15)},
                     {"to", count},
                     {"total", count}}}};
  return MockReply{200, "application/json", dumpJson(envelope), {}};
}

MockReply failure(int status, const std::string& message) {
  Json envelope = {{"status", "error"}, {"message", message}, {"data", nullptr}};
  return MockReply{status, "application/json", dumpJson(envelope), {}};
}

MockReply invalid(const std::string& field, const std::string& message) {
  Json envelope = {{"status", "error"},
                   {"message", message},
                   {"data", nullptr},
                   {"errors", {{field, Json::array({message})}}}};
  return MockReply{422, "application/json", dumpJson(envelope), {}};
}

std::optional<Json> parseObjectBody(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  // Exceptions are switched off here, so malformed text comes back as a discarded value. An array
  // or a bare number parses but is refused as well, which lets handlers look up keys without
  // checking the type.
  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace kest::mock
