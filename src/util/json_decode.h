// Lenient, field-by-field decoding of JSON from outside (service replies, the configuration,
// package.json; dump() writes the AI's requests): unknown keys are ignored, missing or null
// keys and members of the wrong type leave the default. Nothing here throws. Records a command
// prints are read through a Reader, which also tells a member of the wrong type.
#pragma once
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kest::decode {

using nlohmann::json;

// The member `key` of `obj`, or nullptr when obj is no object or has no such key.
const json* member(const json& obj, std::string_view key);

std::string text(const json& obj, std::string_view key, std::string fallback = {});
long long integer(const json& obj, std::string_view key, long long fallback = 0);
// A number as an integer, a fraction cut off; the fallback for anything else and for a number
// outside the range of long long.
long long integerValue(const json& value, long long fallback = 0);
double number(const json& obj, std::string_view key, double fallback = 0);
bool boolean(const json& obj, std::string_view key, bool fallback = false);
// An id, which is text: a numeric id is taken in its decimal form rather than lost; empty for
// anything else.
std::string idText(const json& obj, std::string_view key);
// A time the service writes in ISO 8601 ("2025-01-05T08:30:00Z", fractions of a second and a
// "+07:00" offset allowed); nothing when the member is missing or reads as no valid time.
std::optional<std::chrono::system_clock::time_point> timePoint(const json& obj, std::string_view key);

// Reads members as the functions above do (a missing or null member gives the fallback) and
// remembers the first member present with another type than the one read, so that a record a
// command prints never shows a blank or a zero for a value the service sent in another form.
// An integer member takes any number (a fraction is cut off); a text, only a string.
class Reader {
 public:
  std::string text(const json& obj, std::string_view key, std::string fallback = {});
  long long integer(const json& obj, std::string_view key, long long fallback = 0);
  double number(const json& obj, std::string_view key, double fallback = 0);
  bool boolean(const json& obj, std::string_view key, bool fallback = false);
  // A time as timePoint() reads it; a string that is no valid time is nothing, not a fault.
  std::optional<std::chrono::system_clock::time_point> timePoint(const json& obj, std::string_view key);
  // The member when it is an object (a list); nullptr when it is missing, null or of another type.
  const json* object(const json& obj, std::string_view key);
  const json* list(const json& obj, std::string_view key);

  // "invalid response: balance is a string, expected a number" for the first mistyped member.
  Status status() const;
  // The value read, or that error.
  template <class T>
  Result<T> result(T value) const {
    if (problem_) return *problem_;
    return value;
  }

 private:
  // Whether `value` (present, not null) passed; notes the first that did not.
  bool expect(const json* value, std::string_view key, bool passed, const char* expected);

  std::optional<Error> problem_;
};

// The deepest nesting a parse accepts. nlohmann's parser does not recurse, but copying,
// comparing and serialising a value do: a reply of a few hundred kilobytes nested a hundred
// thousand levels deep would overflow the stack there. No reply of the service nests anywhere
// near this deep.
inline constexpr int kMaxNesting = 512;
// "nested more than 512 levels deep": why a text nested deeper is refused.
std::string nestedTooDeepMessage();

// Parses text as JSON; a discarded value when it is not JSON or nests more than 512 levels
// deep (never throws). Bytes that are not UTF-8 read as U+FFFD.
json parse(std::string_view text);
// The same, with the reason a text is not JSON: the parser's message (without its
// "[json.exception…]" tag), or "nested more than 512 levels deep".
Result<json> parseChecked(std::string_view text);

// The parser's message of an exception without its "[json.exception.…] " tag.
std::string parserMessage(const std::exception& e);

// "an object", "a list", "a string", "a number", "a boolean", "null": a value's type in messages.
std::string typeName(const json& value);

// Serialises a value, replacing invalid UTF-8 instead of throwing.
std::string dump(const json& value, int indent = -1);
// Same for a value whose object keys keep their insertion order.
std::string dump(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace kest::decode
