// Reading the AI endpoint's JSON leniently: bytes that are not valid UTF-8 inside strings and
// unpaired surrogate escapes do not make a reply unreadable, and keys match in any letter case.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kest {

// Parses JSON text; a discarded value (is_discarded()) when it is not JSON. Strings keep the
// bytes that are not valid UTF-8 exactly as received; an escaped surrogate without its pair
// reads as U+FFFD. Never throws.
nlohmann::json parseLenientJson(std::string_view text);

// The member of an object whose key equals `key`, else one whose key equals it without regard
// to ASCII letter case; nullptr when obj is no object, has no such key or holds null there.
const nlohmann::json* memberAnyCase(const nlohmann::json& obj, std::string_view key);

// The text member found by memberAnyCase; empty when missing or not a text.
std::string textAnyCase(const nlohmann::json& obj, std::string_view key);

}  // namespace kest
