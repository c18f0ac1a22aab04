/*
 * Converts raw flag text for the command line: into quoted form for messages and into
 * range-checked integers. parseFlagInt removes the sign, then the base prefix, adds up the digits
 * as an unsigned magnitude, and applies the sign and the caller's limits last. Its failures come
 * back in the IntParse with ok still false, and each message quotes the whole original text
 * through goQuote, sign and prefix included.
 */
#include "cli/go_strconv.h"

#include <fmt/format.h>

#include <limits>

#include "console/text.h"

namespace kest {

std::string goQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    pos += r.size;
    if (!r.valid) {
      // The mask keeps the escape to one byte, so it has exactly two hex digits.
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
    if (r.value < 0x20 || r.value == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.value));
    } else {
      appendRune(out, r.value);
    }
  }
  out += '"';
  return out;
}

namespace {

// Setting bit 0x20 folds ASCII capitals and leaves digits alone, but it also alters other
// characters ('@' becomes a backquote), so compare the result with letters only.
char lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores must stand between digits (a base prefix counts as a digit).
bool underscoresOK(std::string_view s) {
  // The kind of the previous character: '^' at the start, '0' for a digit or base prefix, '_' for
  // an underscore, '!' for anything else. "1_000" and "0x_1" pass; "_1", "1__0" and "1_" fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char l = lower(c);
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  // Larger than any base used here, so the caller's digit test refuses the character.
  return 99;
}

}  // namespace

IntParse parseFlagInt(std::string_view text, std::int64_t min, std::int64_t max) {
  IntParse result;
  auto fail = [&](const char* why) {
    result.error = "strconv.ParseInt: parsing " + goQuote(text) + ": " + why;
    return result;
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return fail("invalid syntax");

  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A lone "0" leaves no digits and reads as 0, "010" reads as 8, and "08" is refused. "0x"
      // without digits also lands here and fails on the 'x'.
      base = 8;
      s.remove_prefix(1);
    }
  }

  // Accumulate the magnitude; anything past the int64 range is out of range.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // The limit is 2^63, one more than the largest positive value, because a negative number may
  // reach it.
  std::uint64_t magnitude = 0;
  bool underscores = false;
  bool overflow = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    int d = digitValue(c);
    if (d >= static_cast<int>(base)) return fail("invalid syntax");
    // Scanning goes on after an overflow so that a bad character further on is still reported as
    // invalid syntax rather than out of range.
    if (overflow) continue;
    // Tests before multiplying, so the unsigned arithmetic cannot wrap.
    if (magnitude > (limit - static_cast<std::uint64_t>(d)) / base) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + static_cast<std::uint64_t>(d);
  }
  // Needs the original text, since the prefix that counts as a digit is already cut from s.
  if (underscores && !underscoresOK(text)) return fail("invalid syntax");
  if (overflow || (!negative && magnitude == limit)) return fail("value out of range");

  // Negating while unsigned lets "-9223372036854775808" through without signed overflow.
  std::int64_t value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < min || value > max) return fail("value out of range");
  result.ok = true;
  result.value = value;
  return result;
}

}  // namespace kest
