// JSON as a stream of parser events (nlohmann's SAX interface): a builder that turns events
// back into a value, and a replay that turns a value into events. A reply's body is parsed
// once, as events: the members a caller keeps are built, a large list is decoded record by
// record without ever being held as one value (api/envelope.h).
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kest {

using JsonEvents = nlohmann::json_sax<nlohmann::json>;

// Builds the value whose events it is given. A repeated key keeps its last value, as the
// parser's own values do. Never fails.
class JsonBuilder : public JsonEvents {
 public:
  // The value built so far (null before any event); the builder starts afresh afterwards.
  nlohmann::json take();

  bool null() override;
  bool boolean(bool value) override;
  bool number_integer(number_integer_t value) override;
  bool number_unsigned(number_unsigned_t value) override;
  bool number_float(number_float_t value, const string_t& text) override;
  bool string(string_t& value) override;
  bool binary(binary_t& value) override;
  bool start_object(std::size_t elements) override;
  bool key(string_t& value) override;
  bool end_object() override;
  bool start_array(std::size_t elements) override;
  bool end_array() override;
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) override;

 private:
  // Puts a value where the next one goes: the root, the open list's end or the open
  // object's member under the last key; where it now lives.
  nlohmann::json* put(nlohmann::json value);

  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;  // the containers not yet closed, innermost last
  std::string key_;
};

// Hands `value` to `events` as the parser would have for its text; false when a handler
// stopped it. Values come from our own parses, which refuse deep nesting, so the recursion
// stays shallow.
bool replayJson(const nlohmann::json& value, JsonEvents& events);

}  // namespace kest
