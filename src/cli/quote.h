// Quoting a value for a command-line message: the words of a refused line appear in double
// quotes, escaped the way the tool's messages always showed them.
#pragma once
#include <string>
#include <string_view>

namespace kest {

// The text in double quotes with \" \\ and control characters escaped (\n, \t, \x01, ...);
// bytes that are not valid UTF-8 become \xNN, other characters are kept.
std::string goQuote(std::string_view text);

}  // namespace kest
