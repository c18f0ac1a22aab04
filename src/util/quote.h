// Quoting a text: for a POSIX shell (bash, zsh, sh: the completion scripts' patterns and the
// command line `terminal` hands the container's shell), and for a message (a refused
// command-line word, a URL or a header name in an error), in double quotes.
#pragma once
#include <string>
#include <string_view>

namespace kest {

// The text in single quotes; a single quote inside becomes '\''.
std::string shellQuote(std::string_view text);

// The text in double quotes with \" \\ and control characters escaped (\n, \t, \x01, ...);
// bytes that are not valid UTF-8 become \xNN, other characters are kept.
std::string goQuote(std::string_view text);

}  // namespace kest
