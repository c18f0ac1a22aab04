/*
 * Pins the exact text of the console formatters for money amounts, memory sizes, usage bars and
 * state dots. Inputs are paired with complete expected strings, so a changed escape code, glyph or
 * separator fails here. Bars and dots are called in two ways, with an explicit colour flag and
 * with a context whose color field decides, and both must agree.
 */
#include "console/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake_context.h"

namespace kest {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each cell carries its own colour escape and reset, so a bar of n cells is n copies of the whole
// string, not one escape around a run.
const std::string kRed = "\x1b[31m█\x1b[0m";
const std::string kYellow = "\x1b[33m█\x1b[0m";
const std::string kGreen = "\x1b[32m█\x1b[0m";
const std::string kEmpty = "\x1b[90m░\x1b[0m";

TEST(FormatVND, GroupsThousandsAndRoundsLikePrintf) {
  struct Case {
    double amount;
    std::string text;
  };
  // Rounding comes before grouping: 999.5 becomes 1000 and so gains a separator. Negative zero
  // loses its sign, and 1e20 is beyond a 64-bit integer, so the digits can't pass through one.
  const std::vector<Case> cases = {
      {0, "0đ"},
      {-0.0, "0đ"},
      {999, "999đ"},
      {1000, "1.000đ"},
      {100000, "100.000đ"},
      {1e6, "1.000.000đ"},
      {0.4, "0đ"},
      {-1500, "-1.500đ"},
      {-150000, "-150.000đ"},
      {-999, "-999đ"},  // the minus sign is not counted as a digit
      {-999.6, "-1.000đ"},
      {1234567.4, "1.234.567đ"},
      {0.5, "0đ"},  // halves go to the even neighbour
      {1.5, "2đ"},
      {2.5, "2đ"},
      {999.5, "1.000đ"},
      {1e20, "100.000.000.000.000.000.000đ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatVND(c.amount), c.text) << c.amount;
  }
}

// Gigabytes are cut, not rounded: 1536 is one and a half and still prints 1GB.
TEST(FormatSize, UsesWholeGigabytesFrom1024) {
  EXPECT_EQ(formatSize(0), "0MB");
  EXPECT_EQ(formatSize(512), "512MB");
  EXPECT_EQ(formatSize(1023), "1023MB");
  EXPECT_EQ(formatSize(1024), "1GB");
  EXPECT_EQ(formatSize(1536), "1GB");
  EXPECT_EQ(formatSize(2048), "2GB");
}

TEST(ProgressBar, FillsTruncatedCellsInTheColourOfTheLevel) {
  struct Case {
    double percent;
    std::string bar;
  };
  // The colour limits are exclusive: 80 is still yellow and 80.5 is red, 50 is still green and
  // 50.1 is yellow. The fill is percent * 30 / 100 cut to whole cells, so 80.5 gives 24.15 and
  // fills 24. NaN and huge values need handling before any conversion to an integer, which C++
  // leaves undefined for them.
  const std::vector<Case> cases = {
      {150, "[" + repeat(kRed, 30) + "]"},
      {100, "[" + repeat(kRed, 30) + "]"},
      {80.5, "[" + repeat(kRed, 24) + repeat(kEmpty, 6) + "]"},
      {80, "[" + repeat(kYellow, 24) + repeat(kEmpty, 6) + "]"},
      {50.1, "[" + repeat(kYellow, 15) + repeat(kEmpty, 15) + "]"},
      {50, "[" + repeat(kGreen, 15) + repeat(kEmpty, 15) + "]"},
      {3.3, "[" + repeat(kEmpty, 30) + "]"},  // 0.99 cells truncate to none
      {0, "[" + repeat(kEmpty, 30) + "]"},
      {-20, "[" + repeat(kEmpty, 30) + "]"},
      {-1e300, "[" + repeat(kEmpty, 30) + "]"},
      {std::numeric_limits<double>::quiet_NaN(), "[" + repeat(kEmpty, 30) + "]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressBar(true, 30, c.percent), c.bar) << c.percent;
  }
}

TEST(ProgressBar, PlainWithoutColourAndOddWidths) {
  // Half of four cells is two. A width of zero or less leaves just the brackets.
  EXPECT_EQ(progressBar(false, 4, 50), "[██░░]");
  EXPECT_EQ(progressBar(false, 0, 50), "[]");
  EXPECT_EQ(progressBar(false, -3, 50), "[]");
  testing::FakeWorld world;
  world.ctx.color = true;
  EXPECT_EQ(progressBar(world.ctx, 2, 100), "[" + repeat(kRed, 2) + "]");
}

TEST(StateIcon, IgnoresLetterCase) {
  const std::string green = "\x1b[32m●\x1b[0m";
  const std::string white = "\x1b[37m●\x1b[0m";
  const std::string yellow = "\x1b[33m●\x1b[0m";
  const std::string red = "\x1b[31m●\x1b[0m";
  struct Case {
    std::string state;
    std::string icon;
  };
  // Letter case is folded but blanks are not trimmed, so " running" counts as unknown. An unknown
  // state gets the hollow dot with no escape even when colour is on.
  const std::vector<Case> cases = {
      {"running", green}, {"Running", green},    {"RUNNING", green}, {"stopped", white},
      {"Stopped", white}, {"deploying", yellow}, {"error", red},     {"FAILED", red},
      {"", "○"},          {"pending", "○"},      {" running", "○"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateIcon(true, c.state), c.icon) << c.state;
  }
  EXPECT_EQ(stateIcon(false, "Running"), "●");
  EXPECT_EQ(stateIcon(false, "unknown"), "○");

  testing::FakeWorld world;
  // A fresh world has colour off, so the same state prints a bare dot here and a red one after the
  // switch.
  EXPECT_EQ(stateIcon(world.ctx, "failed"), "●");
  world.ctx.color = true;
  EXPECT_EQ(stateIcon(world.ctx, "failed"), red);
}

}  // namespace
}  // namespace kest
