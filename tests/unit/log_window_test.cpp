// The windows of `logs -f`: which lines of a new window were shown already.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/app_logs.h"
#include "commands/log_window.h"

namespace kest {
namespace {

using Lines = std::vector<std::string>;

TEST(LogWindow, OverlapIsTheLongestTailThatHeadsTheNewWindow) {
  struct Case {
    Lines previous;
    Lines current;
    std::size_t known;
  };
  const Case cases[] = {
      {{}, {}, 0},
      {{}, {"a", "b"}, 0},
      {{"a", "b"}, {}, 0},
      {{"a", "b"}, {"c", "d"}, 0},                 // no overlap: the window was outrun
      {{"a", "b", "c"}, {"a", "b", "c"}, 3},       // nothing new
      {{"a", "b", "c"}, {"b", "c", "d"}, 2},       // the window slid by one
      {{"a", "b", "c"}, {"c", "d", "e"}, 1},       // by two
      {{"a", "b", "c"}, {"a", "b", "c", "d"}, 3},  // the window grew
      {{"a", "a", "a"}, {"a", "a", "a", "a"}, 3},  // a line that repeats is new each time
      {{"a", "a", "a"}, {"a", "a", "a"}, 3},
      {{"x", "a", "b", "a"}, {"a", "b", "a", "c"}, 3},  // the longest overlap, not the first
      {{"a", "b", "a", "b"}, {"a", "b", "a", "b", "a"}, 4},
      {{"b", "a"}, {"a", "b", "a"}, 1},
      {{"a", "b", "c", "d"}, {"c"}, 0},  // a shorter window that is no tail
      {{"a", "b", "c", "d"}, {"d"}, 1},
      {{"", "a"}, {"a", ""}, 1},  // empty lines are lines
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowOverlap(c.previous, c.current), c.known)
        << ::testing::PrintToString(c.previous) << " then " << ::testing::PrintToString(c.current);
  }
}

TEST(LogWindow, LinesAreCutAtLineFeeds) {
  EXPECT_EQ(splitLogLines(""), Lines{});
  EXPECT_EQ(splitLogLines("a"), Lines{"a"});
  EXPECT_EQ(splitLogLines("a\n"), Lines{"a"});
  EXPECT_EQ(splitLogLines("a\n\nb\r\n"), (Lines{"a", "", "b\r"}));
  EXPECT_EQ(splitLogLines("\n"), Lines{""});
}

}  // namespace
}  // namespace kest
