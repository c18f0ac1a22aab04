// Splitting shell lines into words, telling questions from mistyped commands, and the small
// helpers of the dispatch and the line editor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/line_editor.h"
#include "shell/shell_dispatch.h"
#include "shell/shell_input.h"

namespace kest {
namespace {

using Words = std::vector<std::string>;

TEST(ParseShellInput, QuotesGroupAndAreDropped) {
  struct Case {
    std::string line;
    Words words;
  };
  const std::vector<Case> cases = {
      {"env set FOO=\"a b\"", {"env", "set", "FOO=a b"}},
      {"a  \t b", {"a", "b"}},
      {"  lead and trail  ", {"lead", "and", "trail"}},
      {"say 'it\"s' \"don't\"", {"say", "it\"s", "don't"}},  // the other kind of quote is kept
      {"x'y z'w", {"xy zw"}},                                // quoted text joins its neighbours
      {"a \"\" b ''", {"a", "b"}},                           // an empty pair makes no word
      {"pre\"\"post", {"prepost"}},
      {"open \"unclosed rest  ", {"open", "unclosed rest  "}},   // takes the rest of the line
      {"back\\ slash \\\"q\\\"", {"back\\", "slash", "\\q\\"}},  // no escape character
      {"tên \"ứng dụng\"", {"tên", "ứng dụng"}},
      {"", {}},
      {"\"\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseShellInput(c.line), c.words) << c.line;
}

TEST(LooksLikeQuestion, PrefixQuestionMarkOrFourWords) {
  struct Case {
    std::string text;
    bool question;
  };
  const std::vector<Case> cases = {
      {"what is kest", true},
      {"how ", false},  // the shell's text for the word alone: no word follows
      {"how", false},
      {"how?", true},
      {"how ?", true},
      {"HOW do", true},  // lower-cased first
      {"  why  ", false},
      {"however this", false},  // a prefix must end at a blank or "?"
      {"frobnicate?", true},
      {"deploy it now?", true},
      {"foo bar", false},
      {"one two three", false},
      {"one two three four", true},
      {"one\ttwo\nthree four", true},  // any white space separates words
      {"tại sao app lỗi", true},
      {"TẠI SAO", false},
      {"Tại Sao chậm", true},  // Vietnamese capitals lower-cased too
      {"như thế nào", false},  // three words, no blank after the prefix
      {"như thế nào?", true},
      {"hướng dẫn deploy", true},
      {"lỗi", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeQuestion(c.text), c.question) << '"' << c.text << '"';
}

TEST(QuestionPrefixes, EveryOneOpensAQuestion) {
  for (std::string_view prefix : kQuestionPrefixes) {
    EXPECT_TRUE(looksLikeQuestion(std::string(prefix) + " x")) << prefix;
    EXPECT_TRUE(looksLikeQuestion(std::string(prefix) + "?")) << prefix;
  }
}

TEST(MarkInvisible, EscapeSequencesAreEnclosedInMarkers) {
  EXPECT_EQ(markInvisible("  \033[36mkest ›\033[0m ", '\1'), "  \1\033[36m\1kest ›\1\033[0m\1 ");
  EXPECT_EQ(markInvisible("plain > ", '\1'), "plain > ");
  // Marker bytes of the text itself would open a literal run: they are dropped.
  EXPECT_EQ(markInvisible("a\1b", '\1'), "ab");
  // A sequence cut short at the end is still invisible.
  EXPECT_EQ(markInvisible("x\033[3", '\1'), "x\1\033[3\1");
  EXPECT_EQ(markInvisible("\033[1;90mA\033[0m ", '\1'), "\1\033[1;90m\1A\1\033[0m\1 ");
}

}  // namespace
}  // namespace kest
