// Quoting a word for a POSIX shell (bash, zsh, sh): the completion scripts' patterns and the
// command line `terminal` hands the container's shell.
#pragma once
#include <string>
#include <string_view>

namespace kest {

// The text in single quotes; a single quote inside becomes '\''.
inline std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace kest
