/*
 * Walks UTF-8 text one code point at a time to measure, cut, pad, change case, trim and split it.
 * The forward loops decode at a position and advance by the decoded size, so they rely on that
 * size never being zero. Measuring and cutting first step over whole colour sequences, with one
 * shared test, so that both agree on what takes up columns. Bytes that do not decode are never
 * treated as white space.
 */
#include "console/text.h"

#include <utf8proc.h>

#include "util/utf8.h"

namespace kest {

bool isSpaceRune(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just past this range and is not white space here.
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Length of a complete CSI sequence (ESC '[' parameters intermediates final) at `pos`, or 0.
std::size_t csiLength(std::string_view text, std::size_t pos) {
  // For ESC "[31m" the scan passes "3" and "1", stops at "m" (index 4) and returns 5. An
  // unfinished sequence gives 0, and the callers then count its bytes as ordinary text.
  if (pos + 1 >= text.size() || text[pos] != '\x1b' || text[pos + 1] != '[') return 0;
  std::size_t i = pos + 2;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1 - pos;
    if (c < 0x20 || c > 0x3F) return 0;  // not a parameter or intermediate byte
    ++i;
  }
  return 0;
}

template <typename Map>
std::string mapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.valid) {
      appendRune(out, map(r.value));
    } else {
      // Copies one byte, so it relies on an invalid rune having size 1; a larger size would drop
      // bytes.
      out += text[pos];
    }
    pos += r.size;
  }
  return out;
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (std::size_t skip = csiLength(text, pos)) {
      pos += skip;
      continue;
    }
    Rune r = decodeRune(text, pos);
    if (r.value >= 0x20 && r.value < 0x7f) {
      width += 1;  // printable ASCII
    } else if (r.valid) {
      int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(r.value));
      // A width of zero adds nothing, and the test keeps a negative one from turning into a huge
      // unsigned number.
      if (w > 0) width += static_cast<std::size_t>(w);
    } else {
      width += 1;
    }
    pos += r.size;
  }
  return width;
}

// Tracks the last cut that still leaves room for the dots while reading on to see whether the
// whole text fits. With width 6, room is 3: "abcdef" comes back whole, while "abcdefgh" passes 6
// columns at "g" and becomes "abc...".
std::string fitWidth(std::string_view text, std::size_t width) {
  constexpr std::string_view kDots = "...";
  const std::size_t room = width > kDots.size() ? width - kDots.size() : 0;
  std::size_t used = 0;
  std::size_t cut = 0;  // the end of the longest prefix that leaves room for the dots
  bool sawSequence = false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (std::size_t skip = csiLength(text, pos)) {
      pos += skip;
      sawSequence = true;
      // A sequence met after the room is used up stays out of the kept part; zero-width marks
      // right after the cut still join it, as they leave used unchanged.
      if (used <= room) cut = pos;
      continue;
    }
    Rune r = decodeRune(text, pos);
    used += displayWidth(text.substr(pos, r.size));
    if (used > width) {
      std::string out(text.substr(0, cut));
      if (sawSequence) out += "\x1b[0m";
      out += kDots;
      return out;
    }
    pos += r.size;
    if (used <= room) cut = pos;
  }
  return std::string(text);
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t have = displayWidth(text);
  // Counts columns, not bytes: two wide characters take 4 columns, so a width of 6 adds 2 blanks.
  if (have < width) out.append(width - have, ' ');
  return out;
}

std::string toUpper(std::string_view text) {
  return mapRunes(text, [](char32_t c) -> char32_t {
    // ASCII is mapped without a table lookup; other code points map one to one, though their byte
    // length may change.
    if (c < 0x80) return c >= U'a' && c <= U'z' ? c - 0x20 : c;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
  });
}

std::string toLower(std::string_view text) {
  return mapRunes(text, [](char32_t c) -> char32_t {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  });
}

std::string trimSpace(std::string_view text) { return std::string(trimSpaceView(text)); }

std::string_view trimSpaceView(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Rune r = decodeRune(text, begin);
    if (!(r.valid && isSpaceRune(r.value))) break;
    begin += r.size;
  }
  // From the end, rune by rune, without decoding the middle. A rune ends at `end` only when it
  // starts at a non-continuation byte at most three bytes back and decodes to exactly that
  // length; anything else there is an invalid byte, which is no white space.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // U+3000 is E3 80 80: start steps back over both 80 bytes to E3, and the decoded size 3 ends
    // exactly at end. Stopping at begin keeps text of nothing but white space from being scanned
    // twice.
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    Rune r = decodeRune(text, start);
    if (!(r.valid && start + r.size == end && isSpaceRune(r.value))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  bool inField = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    bool space = r.valid && isSpaceRune(r.value);
    // Only the first blank of a run closes a word, so "a  b" gives "a" and "b" with nothing
    // between.
    if (space && inField) {
      fields.emplace_back(text.substr(start, pos - start));
      inField = false;
    } else if (!space && !inField) {
      start = pos;
      inField = true;
    }
    pos += r.size;
  }
  // A word that reaches the end of the text has no blank to close it.
  if (inField) fields.emplace_back(text.substr(start));
  return fields;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a line feed, end is npos and substr takes the rest. "a\n\nb" gives "a", "" and "b";
    // a carriage return before the line feed stays in the line.
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kest
