// Unicode-aware text helpers: terminal width, padding, case mapping, white space, lines.
// Invalid bytes never make these fail: each such byte is kept and counts as one column.
// (Decoding code points and repairing invalid UTF-8: util/utf8.h.)
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// Unicode white space (the White_Space property): the ASCII blanks and controls \t\n\v\f\r,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isSpaceRune(char32_t rune);

// Width in terminal columns: ANSI CSI sequences (ESC [ ... final byte) take none, East Asian
// wide and emoji take two, combining marks and controls none, an invalid byte one.
std::size_t displayWidth(std::string_view text);

// The text followed by blanks up to `width` visible columns (never cut), like "%-10s".
std::string padRight(std::string_view text, std::size_t width);

// The text when it takes at most `width` columns; else as much of it as fits in `width` with
// "..." after it, cut on a code-point boundary (CSI sequences stay whole; a colour set in the
// kept part is reset before the dots). Reads no further than the cut, so a huge text costs
// only what is kept.
std::string fitWidth(std::string_view text, std::size_t width);

// Simple Unicode case mapping, code point by code point; invalid bytes are kept as they are.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// The text without Unicode white space at both ends.
std::string trimSpace(std::string_view text);
// The same, as a view into `text` (no copy).
std::string_view trimSpaceView(std::string_view text);

// The words between runs of Unicode white space (no empty words).
std::vector<std::string> splitFields(std::string_view text);

// The text's lines without their line feeds (views into `text`); a last line without one counts,
// and a text ending in a line feed has no empty line after it ("" has none).
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace kest
