/*
 * Wraps utf8proc's decoder and encoder for single code points; sanitizeUtf8 walks a text with
 * decodeRune, copying valid runes and replacing the other bytes.
 */
#include "util/utf8.h"

#include <utf8proc.h>

namespace kest {

Rune decodeMultibyteRune(std::string_view text, std::size_t pos) {
  Rune rune;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + pos;
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  // A malformed or cut-off sequence gives a negative result; size and valid then keep their
  // defaults, 1 and false, so a caller's loop still advances.
  if (n <= 0) {
    rune.value = static_cast<unsigned char>(text[pos]);
    return rune;
  }
  rune.value = static_cast<char32_t>(cp);
  rune.size = static_cast<std::size_t>(n);
  rune.valid = true;
  return rune;
}

void appendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
    return;
  }
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.valid) {
      out.append(text.substr(pos, r.size));
    } else {
      // U+FFFD takes three bytes in place of one, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    }
    pos += r.size;
  }
  return out;
}

}  // namespace kest
