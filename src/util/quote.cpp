/*
 * Builds quoted copies of a text: shellQuote works byte by byte, goQuote code point by code point
 * through decodeRune, so that well-formed characters stay whole and malformed bytes remain visible
 * as escapes.
 */
#include "util/quote.h"

#include <fmt/format.h>

#include "util/utf8.h"

namespace kest {

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string goQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    pos += r.size;
    if (!r.valid) {
      // A malformed byte has size 1, so each gives one escape and decoding resumes at the next
      // byte: a lone 0xff becomes \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.value) & 0xffu);
      continue;
    }
    switch (r.value) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // Controls with a short escape have continued the loop by now; one without, such as 0x1b,
    // becomes \x1b.
    if (r.value < 0x20 || r.value == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.value));
    } else {
      appendRune(out, r.value);
    }
  }
  out += '"';
  return out;
}

}  // namespace kest
