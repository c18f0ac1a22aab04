#include "console/sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/table.h"
#include "console/text.h"
#include "util/utf8.h"

namespace kest {
namespace {

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// No byte that a terminal acts on: no C0 control but tab and line feed, no DEL, no C1
// control (as a UTF-8 code point), no bidi control.
void expectInert(const std::string& text, const std::string& what) {
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    ASSERT_TRUE(r.valid) << what << ": invalid UTF-8 at byte " << pos;
    const char32_t c = r.value;
    const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
    const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
    EXPECT_FALSE(control || bidi) << what << ": U+" << std::hex << static_cast<unsigned>(c) << " at byte "
                                  << std::dec << pos;
    pos += r.size;
  }
}

const std::vector<Case>& hostileCases() {
  static const std::vector<Case> cases = {
      {"plain text and Vietnamese pass", "web-app Trạng thái 日本 ✓", "web-app Trạng thái 日本 ✓"},
      {"tab and line feed pass", "a\tb\nc\n", "a\tb\nc\n"},
      {"OSC title with BEL", "\x1b]0;pwned\x07x", "\\x1b]0;pwned\\x07x"},
      {"OSC title with ST", "\x1b]2;t\x1b\\", "\\x1b]2;t\\x1b\\"},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"hide cursor", "\x1b[?25l", "\\x1b[?25l"},
      {"OSC 52 clipboard", "\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07"},
      {"SGR is shown like any sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"other C0 controls", "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 CSI as a code point",
       "\xc2\x9b"
       "2J",
       "\\x9b2J"},
      {"C1 NEL and OSC", "\xc2\x85\xc2\x9d", "\\x85\\x9d"},
      {"U+00A0 is no control",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"bidi override",
       "abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},
      {"bidi embeddings, isolates and marks",
       "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"
       "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       "\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c"},
      {"lone carriage return", "progress 10%\rdone", "progress 10%\\x0ddone"},
      {"CRLF line ends become LF", "a\r\nb\r\n", "a\nb\n"},
      {"CR before CRLF", "a\r\r\n", "a\\x0d\n"},
      {"invalid UTF-8 becomes U+FFFD per byte", "a\xff\xc3(b", "a\xef\xbf\xbd\xef\xbf\xbd(b"},
      {"raw C1 byte is invalid UTF-8",
       "\x9b"
       "2J",
       "\xef\xbf\xbd"
       "2J"},
      {"truncated sequence at the end", "x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd"},
  };
  return cases;
}

TEST(SanitizeText, ShowsEveryControlVisiblyAndKeepsTheRest) {
  for (const Case& c : hostileCases()) {
    const std::string got = sanitizeText(c.in);
    EXPECT_EQ(got, c.out) << c.what;
    expectInert(got, c.what);
  }
}

TEST(SanitizeLog, KeepsOnlySgrWithColourAndDropsItWithout) {
  struct LogCase {
    const char* what;
    std::string in;
    std::string colour;
    std::string plain;
  };
  const std::vector<LogCase> cases = {
      {"SGR colour ending in a reset", "\x1b[31mERR\x1b[0m ok", "\x1b[31mERR\x1b[0m ok", "ERR ok"},
      {"SGR with parameters and the short reset", "\x1b[1;32mOK\x1b[m", "\x1b[1;32mOK\x1b[m", "OK"},
      {"an open colour is reset at the end", "\x1b[33mwarn", "\x1b[33mwarn\x1b[0m", "warn"},
      {"private or other CSI is no SGR", "\x1b[?25l\x1b[2J\x1b[1A", "\\x1b[?25l\\x1b[2J\\x1b[1A",
       "\\x1b[?25l\\x1b[2J\\x1b[1A"},
      {"an SGR with a colon or a space is no SGR", "\x1b[38:5:1m\x1b[1 m", "\\x1b[38:5:1m\\x1b[1 m",
       "\\x1b[38:5:1m\\x1b[1 m"},
      {"OSC is never kept", "\x1b]0;t\x07", "\\x1b]0;t\\x07", "\\x1b]0;t\\x07"},
      {"an unfinished SGR at the end", "x\x1b[31", "x\\x1b[31", "x\\x1b[31"},
      {"controls after an SGR", std::string("\x1b[32m\0\xc2\x9b", 8), "\x1b[32m\\x00\\x9b\x1b[0m",
       "\\x00\\x9b"},
  };
  for (const LogCase& c : cases) {
    EXPECT_EQ(sanitizeLog(c.in, true), c.colour) << c.what;
    EXPECT_EQ(sanitizeLog(c.in, false), c.plain) << c.what;
    expectInert(sanitizeLog(c.in, false), c.what);
  }
  // Outside logs no SGR survives, and with colour kept every ESC left starts an SGR.
  EXPECT_EQ(sanitizeText("\x1b[31mx"), "\\x1b[31mx");
  const std::string kept = sanitizeLog("\x1b[32mok\x1b[0m \x1b]52;c;QQ==\x07 \x1b[?1049h\x1b[1;31mend", true);
  EXPECT_EQ(kept, "\x1b[32mok\x1b[0m \\x1b]52;c;QQ==\\x07 \\x1b[?1049h\x1b[1;31mend\x1b[0m");
  // Every hostile case stays inert in a log without colour as well.
  for (const Case& c : hostileCases()) expectInert(sanitizeLog(c.in, false), c.what);
}

// A text split anywhere gives, piece by piece, exactly what it gives whole: an escape
// sequence, a UTF-8 letter, a C1 control or a CRLF cut in two is seen whole.
TEST(StreamSanitizer, PiecesJoinedEqualTheWholeTextAtEverySplit) {
  std::vector<std::string> texts;
  for (const Case& c : hostileCases()) texts.push_back(c.in);
  texts.push_back("ok \x1b[1;32mgreen\x1b[0m \x1b[?25l Trạng\r\nthái \xe2\x80\xae \xf0\x9f\x9a\x80 \x1b[33");
  for (SgrPolicy policy : {SgrPolicy::Show, SgrPolicy::Keep, SgrPolicy::Drop}) {
    for (const std::string& text : texts) {
      const std::string whole = sanitizeText(text, policy);
      for (std::size_t i = 0; i <= text.size(); ++i) {
        for (std::size_t j = i; j <= text.size(); ++j) {
          StreamSanitizer stream(policy);
          std::string got = stream.feed(text.substr(0, i));
          got += stream.feed(text.substr(i, j - i));
          got += stream.feed(text.substr(j));
          got += stream.finish();
          ASSERT_EQ(got, whole) << "policy " << static_cast<int>(policy) << ", split at " << i << " and " << j
                                << " of: " << sanitizeText(text);
        }
      }
    }
  }
}

TEST(StreamSanitizer, HoldsBackOnlyAnIncompleteTail) {
  StreamSanitizer stream;
  EXPECT_EQ(stream.feed("ab\xc2"), "ab");  // first byte of a C1 control
  EXPECT_EQ(stream.feed("\x9b"
                        "2J\x1b"),
            "\\x9b2J\\x1b");  // ESC needs no lookahead when SGR is shown
  EXPECT_EQ(stream.feed("]0;t\x07\r"), "]0;t\\x07");
  EXPECT_EQ(stream.feed("\nx"), "\nx");
  EXPECT_EQ(stream.finish(), "");

  StreamSanitizer log(SgrPolicy::Keep);
  EXPECT_EQ(log.feed("a\x1b[3"), "a");
  EXPECT_EQ(log.feed("1"), "");
  EXPECT_EQ(log.feed("mred"), "\x1b[31mred");
  EXPECT_EQ(log.finish(), "\x1b[0m");
  // A tail that cannot become an SGR within its length limit is not held forever.
  StreamSanitizer longOne(SgrPolicy::Keep);
  EXPECT_EQ(longOne.feed("\x1b[" + std::string(100, '1')), "\\x1b[" + std::string(100, '1'));
}

TEST(SanitizeText, WidthIsMeasuredOnTheShownText) {
  // What the terminal shows is the visible form, so that is what takes columns.
  EXPECT_EQ(displayWidth(sanitizeText("\x1b[2Jab")), 9u);
  EXPECT_EQ(displayWidth(sanitizeText("a\xe2\x80\xae"
                                      "b")),
            8u);
  EXPECT_EQ(padRight(sanitizeText("\x07"), 6), "\\x07  ");
  const std::string table = renderLightTable({"Tên"}, {{sanitizeText("\x1b[2Jweb")}});
  EXPECT_EQ(table,
            "┌────────────┐\n"
            "│ TÊN        │\n"
            "├────────────┤\n"
            "│ \\x1b[2Jweb │\n"
            "└────────────┘");
}

}  // namespace
}  // namespace kest
