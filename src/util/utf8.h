// Decoding and encoding UTF-8 one code point at a time, and repairing invalid UTF-8. Invalid
// bytes never make these fail: each such byte is one Rune of its own.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kest {

// One decoded code point: `valid` is false for a byte that does not begin a well-formed
// UTF-8 sequence, in which case `size` is 1 and `value` is that byte.
struct Rune {
  char32_t value = 0;
  std::size_t size = 1;
  bool valid = false;
};

// Decodes a code point that starts with a byte of 0x80 or more (decodeRune's slow path).
Rune decodeMultibyteRune(std::string_view text, std::size_t pos);

// Decodes the code point that starts at byte `pos` (pos < text.size()). Inline for ASCII,
// which most texts are almost entirely: scanning a long answer calls this for every byte.
inline Rune decodeRune(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return Rune{byte, 1, true};
  return decodeMultibyteRune(text, pos);
}

// Appends the UTF-8 encoding of a code point.
void appendRune(std::string& out, char32_t rune);

// Valid UTF-8: every byte that does not begin a well-formed sequence becomes U+FFFD
// (one replacement per such byte, as a decoder that resumes at the next byte sees it).
std::string sanitizeUtf8(std::string_view text);

}  // namespace kest
