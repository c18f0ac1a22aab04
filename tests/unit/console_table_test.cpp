#include "console/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/format.h"

namespace kest {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

TEST(LightTable, GoldenWithVietnameseHeaderWideTextAndColouredCell) {
  const std::string green = "\x1b[32m●\x1b[0m";
  const std::string white = "\x1b[37m●\x1b[0m";
  ASSERT_EQ(stateIcon(true, "running"), green);
  const std::string table = renderLightTable(
      {"Tên", "Trạng thái", "URL"},
      {
          {"web", stateIcon(true, "running") + " running", "https://web.example"},
          {"api-日本", stateIcon(true, "Stopped") + " Stopped"},  // short row: the URL cell is empty
      });
  const std::string expected = joinLines({
      "┌──────────┬────────────┬─────────────────────┐",
      "│ TÊN      │ TRẠNG THÁI │ URL                 │",
      "├──────────┼────────────┼─────────────────────┤",
      "│ web      │ " + green + " running  │ https://web.example │",
      "│ api-日本 │ " + white + " Stopped  │                     │",
      "└──────────┴────────────┴─────────────────────┘",
  });
  EXPECT_EQ(table, expected);
}

TEST(LightTable, HeaderOnlyAndWideHeader) {
  EXPECT_EQ(renderLightTable({"Gói", "Giá"}, {}), joinLines({
                                                      "┌─────┬─────┐",
                                                      "│ GÓI │ GIÁ │",
                                                      "├─────┼─────┤",
                                                      "└─────┴─────┘",
                                                  }));
  EXPECT_EQ(renderLightTable({"image"}, {{"a"}, {""}}), joinLines({
                                                            "┌───────┐",
                                                            "│ IMAGE │",
                                                            "├───────┤",
                                                            "│ a     │",
                                                            "│       │",
                                                            "└───────┘",
                                                        }));
}

TEST(LightTable, RowLongerThanHeaderGetsItsOwnColumn) {
  EXPECT_EQ(renderLightTable({"a"}, {{"x", "yz"}}), joinLines({
                                                        "┌───┬────┐",
                                                        "│ A │    │",
                                                        "├───┼────┤",
                                                        "│ x │ yz │",
                                                        "└───┴────┘",
                                                    }));
}

}  // namespace
}  // namespace kest
