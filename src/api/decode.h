// Lenient, field-by-field decoding of service replies: unknown keys are ignored, missing or
// null keys and members of the wrong type leave the default. Nothing here throws.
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
double number(const json& obj, std::string_view key, double fallback = 0);
bool boolean(const json& obj, std::string_view key, bool fallback = false);
// A time the service writes in ISO 8601 ("2025-01-05T08:30:00Z", fractions of a second and a
// "+07:00" offset allowed); nothing when the member is missing or reads as no valid time.
std::optional<std::chrono::system_clock::time_point> timePoint(const json& obj, std::string_view key);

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
