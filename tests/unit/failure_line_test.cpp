// The failure line: its mark by place, the text's own indent, its colour; and reportError's
// line, outcome and silence after Ctrl-C.
#include <string>

#include <gtest/gtest.h>

#include "console/failure_line.h"
#include "console/report_error.h"
#include "fake_context.h"

namespace kest {
namespace {

// The colour bytes are spelled out here, so the tests compare what reaches the terminal and not
// just that some colour was used.
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

TEST(FailureLine, MarkIndentAndColour) {
  const struct {
    std::string text;
    // The two marks look alike but are different characters: Command gives ✕ and Conversation
    // gives ✗. Swapping them in an expected string fails the row.
    FailureMark mark;
    // Line opens the colour before the indent and resets it after the line feed. Mark wraps the
    // mark alone, so the indent stays outside the colour. With colour off both give the same
    // bytes.
    FailurePaint paint;
    bool colour;
    std::string expected;
  } cases[] = {
      {"Không tìm thấy app: web", FailureMark::Command, FailurePaint::Line, false,
       "✕ Không tìm thấy app: web\n"},
      {"  Docker chưa cài.", FailureMark::Command, FailurePaint::Line, false, "  ✕ Docker chưa cài.\n"},
      {"  Docker chưa cài.", FailureMark::Command, FailurePaint::Line, true,
       kRed + "  ✕ Docker chưa cài.\n" + kReset},
      // A line break before the indent is part of it, and inside the colour.
      {"\n  Push thất bại", FailureMark::Command, FailurePaint::Line, true,
       kRed + "\n  ✕ Push thất bại\n" + kReset},
      {"  Lệnh không tồn tại: x", FailureMark::Conversation, FailurePaint::Line, false,
       "  ✗ Lệnh không tồn tại: x\n"},
      {"  Lỗi: boom", FailureMark::Conversation, FailurePaint::Line, true, kRed + "  ✗ Lỗi: boom\n" + kReset},
      // Only the mark red: the words keep the terminal's colour.
      {"  exit code 2", FailureMark::Conversation, FailurePaint::Mark, true,
       "  " + kRed + "✗" + kReset + " exit code 2\n"},
      {"  exit code 2", FailureMark::Conversation, FailurePaint::Mark, false, "  ✗ exit code 2\n"},
      // Blanks inside the text are the text's; a line feed already there is not doubled.
      {"  a  b\n", FailureMark::Command, FailurePaint::Line, false, "  ✕ a  b\n"},
      {"", FailureMark::Command, FailurePaint::Line, false, "✕ \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failureLine(c.colour, c.text, c.mark, c.paint), c.expected);
  }
  // failureText adds the mark after the indent but no line feed and no colour; without a second
  // argument the mark is the Command one.
  EXPECT_EQ(failureText("  Docker: chưa cài"), "  ✕ Docker: chưa cài");
  EXPECT_EQ(failureText("  Docker: chưa cài", FailureMark::Conversation), "  ✗ Docker: chưa cài");
}

TEST(FailureLine, PrintedWithTheContextsColourDecision) {
  for (bool colour : {false, true}) {
    testing::FakeWorld world;
    world.ctx.color = colour;
    printFailure(world.ctx, "  Docker chưa cài.");
    printChatFailure(world.ctx, "  Lỗi: x");
    printChatFailure(world.ctx, "  exit code 1", FailurePaint::Mark);
    // With colour off both strings are empty, so one expected text serves both runs and any stray
    // escape byte fails the first.
    const std::string red = colour ? kRed : "", reset = colour ? kReset : "";
    EXPECT_EQ(world.out(), red + "  ✕ Docker chưa cài.\n" + reset + red + "  ✗ Lỗi: x\n" + reset + "  " +
                               red + "✗" + reset + " exit code 1\n");
  }
}

TEST(ReportError, OneLineWithItsLeadAndTheOutcomeOfTheKind) {
  const struct {
    std::string message;
    ErrorKind kind;
    // The lead carries the indent and goes before the message, with the mark set between indent
    // and words: "  Lỗi: " and "refused" print as "  ✗ Lỗi: refused".
    std::string lead;
    bool chat;
    std::string printed;
    // The outcome follows the kind and not the text: Unauthorized gives NotLoggedIn, while an
    // interrupt still counts as Failed although nothing is printed.
    Outcome outcome;
  } cases[] = {
      {"server error (500): boom", ErrorKind::Other, "", false, "✕ server error (500): boom\n",
       Outcome::Failed},
      {"not found", ErrorKind::NotFound, "  App không tồn tại: ", false, "  ✕ App không tồn tại: not found\n",
       Outcome::Failed},
      {"unauthorized", ErrorKind::Unauthorized, "  ", false, "  ✕ unauthorized\n", Outcome::NotLoggedIn},
      {"refused", ErrorKind::Other, "  Lỗi: ", true, "  ✗ Lỗi: refused\n", Outcome::Failed},
      // Stopped with Ctrl-C: not a word, in either place.
      {"interrupted", ErrorKind::Interrupted, "  Deploy thất bại: ", false, "", Outcome::Failed},
      {"interrupted", ErrorKind::Interrupted, "  ", true, "", Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " / " + c.lead);
    // A new world for each row keeps the output of earlier rows out of the comparison.
    testing::FakeWorld world;
    const Error error{c.message, c.kind};
    const Outcome outcome =
        c.chat ? reportChatError(world.ctx, error, c.lead) : reportError(world.ctx, error, c.lead);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(world.out(), c.printed);
  }
}

}  // namespace
}  // namespace kest
