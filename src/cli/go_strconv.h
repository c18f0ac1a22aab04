// The two conversions whose texts appear in command-line errors: quoting a value for a message
// and reading an integer flag, both spelled the way the tool always reported them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

// The text in double quotes with \" \\ and control characters escaped (\n, \t, \x01, ...);
// bytes that are not valid UTF-8 become \xNN, other characters are kept.
std::string goQuote(std::string_view text);

struct IntParse {
  bool ok = false;
  std::int64_t value = 0;
  std::string error;  // "strconv.ParseInt: parsing \"abc\": invalid syntax" / "...: value out of range"
};

// An integer with an optional sign and a base prefix (0x, 0o, 0b, or a leading 0 for octal),
// underscores allowed between digits, within [min, max].
IntParse parseFlagInt(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace kest
