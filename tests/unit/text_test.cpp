/*
 * Checks the text helpers behind aligned terminal output and input parsing: column widths,
 * padding, case mapping, white space, splitting and UTF-8 repair. Input that is not valid UTF-8
 * runs through nearly all of it, the common rule being that a bad byte is handled singly and never
 * swallows its neighbours. Most tests are tables or direct comparisons; one builds thousands of
 * strings and compares trimSpace with a simple forward scan over decodeRune.
 */
#include "console/text.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kest {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  // Widths add up piece by piece: "x", three invalid bytes and "y" make 5, and the coloured dot
  // with " running" makes 1 + 8 = 9.
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"Trạng thái", 10},               // precomposed Vietnamese letters: one column each
      {"a\xCC\x81", 1},                 // "a" + combining acute accent
      {"日本語", 6},                    // East Asian wide
      {"🚀 go", 5},                      // emoji are wide
      {"\x1b[32m●\x1b[0m running", 9},  // colour codes take no width
      {"\x1b[1;36mx\x1b[0m", 1},        // codes with several parameters
      {"\xFF\xFE", 2},                  // invalid bytes: one column each
      {"\xE1\xBA", 2},                  // truncated sequence
      {"x\xED\xA0\x80y", 5},            // encoded surrogate is invalid, byte by byte
      {"\x1b[", 1},                     // cut-off escape: ESC is a control, "[" counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(displayWidth(c.text), c.width);
  }
}

TEST(PadRight, PadsToVisibleWidthAndNeverCuts) {
  EXPECT_EQ(padRight("Tên", 6), "Tên   ");
  // Two wide characters fill 4 columns, so 2 blanks follow. They also take 6 bytes, so padding by
  // byte count would add nothing.
  EXPECT_EQ(padRight("日本", 6), "日本  ");
  // The blanks go after the reset code, so the padding stays uncoloured.
  EXPECT_EQ(padRight("\x1b[36mweb\x1b[0m", 5), "\x1b[36mweb\x1b[0m  ");
  EXPECT_EQ(padRight("longer than", 4), "longer than");
  EXPECT_EQ(padRight("", 3), "   ");
}

TEST(CaseMapping, IsUnicodeAwareAndKeepsInvalidBytes) {
  EXPECT_EQ(toUpper("Trạng thái"), "TRẠNG THÁI");
  EXPECT_EQ(toUpper("Tên"), "TÊN");
  EXPECT_EQ(toUpper("gói"), "GÓI");
  EXPECT_EQ(toLower("CHẠY"), "chạy");
  EXPECT_EQ(toLower("ĐỪNG"), "đừng");
  EXPECT_EQ(toLower("RUNNING"), "running");
  // The literals are split because a hex escape takes every hex digit after it, and "b" is one:
  // "\xFFb" would be a single, too large escape.
  EXPECT_EQ(toUpper("a\xFF"
                    "b\xE1\xBA"),
            "A\xFF"
            "B\xE1\xBA");
  EXPECT_EQ(toLower("日本 123"), "日本 123");
}

TEST(SpaceRunes, FollowTheWhiteSpaceProperty) {
  for (char32_t r : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', char32_t{0x85}, char32_t{0xA0},
                     char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029},
                     char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(isSpaceRune(r)) << static_cast<unsigned>(r);
  }
  // 0x1FFF and 0x200B lie just outside the run of blanks from 0x2000 to 0x200A, so a range that is
  // off by one shows up here.
  for (char32_t r : {U'a', U'0', char32_t{0}, char32_t{0x1B}, char32_t{0x200B}, char32_t{0xFEFF},
                     char32_t{0x1FFF}, char32_t{0x200C}}) {
    EXPECT_FALSE(isSpaceRune(r)) << static_cast<unsigned>(r);
  }
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trimSpace("\u00A0 chạy\u3000\n"), "chạy");
  EXPECT_EQ(trimSpace("\t a  b \r\n"), "a  b");
  EXPECT_EQ(trimSpace("\u3000\u00A0 "), "");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(trimSpace(" \xFF "), "\xFF");      // an invalid byte is not white space
  EXPECT_EQ(trimSpace("x\u200B"), "x\u200B");  // zero width space is not white space
}

// trimSpace finds the end by stepping back from it; decoding every rune from the start must
// give the same cut, also around broken and truncated sequences next to multi-byte blanks.
TEST(TrimSpace, CutsAtTheEndWhereAForwardScanWould) {
  // The reference version: begin is the first rune that is not blank, and end the position just
  // past the last one.
  auto forward = [](std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      Rune r = decodeRune(text, pos);
      // A broken sequence counts as content, whatever value the decoder gives for it.
      if (!(r.valid && isSpaceRune(r.value))) {
        // text.size() serves as "not found yet"; a real position inside the loop is always
        // smaller.
        if (begin == text.size()) begin = pos;
        end = pos + r.size;
      }
      pos += r.size;
    }
    // Text of blanks alone leaves begin at the size and end at 0, which gives an empty string.
    return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
  };
  // The pieces are chosen to form blanks when joined: "\xE3\x80" followed by "\x80" is U+3000,
  // while either one alone is broken. Stepping back from the end has to tell these cases apart.
  const std::vector<std::string> pieces = {" ", "\u3000", "\xE3\x80",     "\x80", "\xFF",
                                           "a", "\u00A0", "\xE1\xBA\xA1", "\xE3", "\xF0\x9F\x98\x80"};
  std::vector<std::string> texts = {""};
  // Each round appends every piece to every text of the round before, so lengths one to four give
  // 10 + 100 + 1000 + 10000 texts. The empty text is only the seed.
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const auto& text : texts) {
      for (const auto& piece : pieces) longer.push_back(text + piece);
    }
    for (const auto& text : longer)
      EXPECT_EQ(trimSpace(text), forward(text)) << ::testing::PrintToString(text);
    texts = std::move(longer);
  }
}

TEST(SplitFields, SplitsAtRunsOfUnicodeWhiteSpace) {
  using V = std::vector<std::string>;
  // The no-break space separates fields too, and runs or blanks at the ends make no empty fields.
  EXPECT_EQ(splitFields("  env set\u00A0KEY=giá trị\u3000\u3000x\t"),
            (V{"env", "set", "KEY=giá", "trị", "x"}));
  EXPECT_EQ(splitFields("one"), (V{"one"}));
  EXPECT_EQ(splitFields(""), V{});
  EXPECT_EQ(splitFields(" \u2028 "), V{});
  EXPECT_EQ(splitFields("a\xFF b"), (V{"a\xFF", "b"}));
}

TEST(SplitLines, AFinalLineFeedEndsTheLastLine) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(splitLines(""), V{});
  EXPECT_EQ(splitLines("one"), (V{"one"}));
  EXPECT_EQ(splitLines("one\n"), (V{"one"}));
  // Only the line feed separates, so the "\r" stays with "two". The last "\n" ends an empty line
  // and does not open another.
  EXPECT_EQ(splitLines("one\n\ntwo\r\n\n"), (V{"one", "", "two\r", ""}));
  EXPECT_EQ(splitLines("\n"), (V{""}));
}

TEST(SanitizeUtf8, ReplacesEachInvalidByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(sanitizeUtf8("Trạng thái 日本 🚀"), "Trạng thái 日本 🚀");
  EXPECT_EQ(sanitizeUtf8("a\xFF"
                         "b"),
            "a" + fffd + "b");
  // A sequence cut short gives one replacement for each of its bytes, not one for the whole.
  EXPECT_EQ(sanitizeUtf8("\xE1\xBA"), fffd + fffd);
  EXPECT_EQ(sanitizeUtf8("\xC0\x80"), fffd + fffd);             // overlong
  EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), fffd + fffd + fffd);  // surrogate
  // The length is given because a string made from the bare literal would stop at the NUL, which
  // is valid UTF-8 and must be kept.
  EXPECT_EQ(sanitizeUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace kest
