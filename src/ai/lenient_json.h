// Reading the AI endpoint's JSON leniently: bytes that are not valid UTF-8 and unpaired
// surrogate escapes do not make a reply unreadable, and keys match in any letter case.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kest {

// Parses JSON text; a discarded value (is_discarded()) when it is not JSON. A byte that is not
// valid UTF-8 and an escaped surrogate without its pair read as U+FFFD, as the sanitiser would
// print them. Never throws.
nlohmann::json parseLenientJson(std::string_view text);

// The member of an object whose key equals `key`, else one whose key equals it without regard
// to ASCII letter case; nullptr when obj is no object, has no such key or holds null there.
const nlohmann::json* memberAnyCase(const nlohmann::json& obj, std::string_view key);

// The text member found by memberAnyCase; empty when missing or not a text.
std::string textAnyCase(const nlohmann::json& obj, std::string_view key);

}  // namespace kest
