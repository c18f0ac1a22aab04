#include "console/table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/format.h"
#include "console/text.h"

namespace kest {
namespace {

// Puts line feeds between lines and none after the last, because a rendered table ends without one
// and is compared whole.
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
  // The golden text below spells out the icons, so a changed icon stops the test here instead of
  // looking like a table fault.
  ASSERT_EQ(stateIcon(true, "running"), green);
  const std::string table = renderLightTable(
      {"Tên", "Trạng thái", "URL"},
      {
          {"web", stateIcon(true, "running") + " running", "https://web.example"},
          {"api-日本", stateIcon(true, "Stopped") + " Stopped"},  // short row: the URL cell is empty
      });
  // In the first column "api-日本" is widest: four narrow letters plus two wide ones of two columns
  // make 8, and a blank on each side gives the 10 dashes. In the second the header's 10 columns
  // win over "● running" with 9, as the escape bytes count for nothing.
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
  // An empty cell still makes a row, and the header's five letters set the width.
  EXPECT_EQ(renderLightTable({"image"}, {{"a"}, {""}}), joinLines({
                                                            "┌───────┐",
                                                            "│ IMAGE │",
                                                            "├───────┤",
                                                            "│ a     │",
                                                            "│       │",
                                                            "└───────┘",
                                                        }));
}

// The column count comes from the longest row, so the extra cell is kept under a blank header.
TEST(LightTable, RowLongerThanHeaderGetsItsOwnColumn) {
  EXPECT_EQ(renderLightTable({"a"}, {{"x", "yz"}}), joinLines({
                                                        "┌───┬────┐",
                                                        "│ A │    │",
                                                        "├───┼────┤",
                                                        "│ x │ yz │",
                                                        "└───┴────┘",
                                                    }));
}

// Takes a string as its unit because a wide or accented letter is several bytes, which the fill
// constructor of std::string can't repeat.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// The lines of a table, split at its line feeds.
std::vector<std::string> splitLines(const std::string& table) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = table.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(table.substr(start, end - start));
  // The text after the last line feed is a line too, so n line feeds give n + 1 lines.
  lines.push_back(table.substr(start));
  return lines;
}

TEST(LightTable, CellsWiderThan120ColumnsAreCutWithDots) {
  struct CutCase {
    const char* what;
    std::string cell;
    std::string shown;
  };
  // The three dots count towards the limit: 117 letters and the dots make exactly 120.
  const std::vector<CutCase> cases = {
      {"exactly 120 columns stays whole", std::string(120, 'a'), std::string(120, 'a')},
      {"121 columns is cut to 117 and dots", std::string(121, 'b'), std::string(117, 'b') + "..."},
      // 70 wide letters take 140 columns; 58 of them (116) leave room for the dots, a 59th
      // would not, and no letter is cut in half.
      {"wide letters are cut on a letter boundary", repeat("日", 70), repeat("日", 58) + "..."},
      {"combining marks stay with their letter", repeat("e\xcc\x81", 130), repeat("e\xcc\x81", 117) + "..."},
      {"a coloured cell is reset before the dots", "\x1b[36m" + std::string(200, 'c') + "\x1b[0m",
       "\x1b[36m" + std::string(117, 'c') + "\x1b[0m..."},
  };
  for (const CutCase& c : cases) {
    const std::vector<std::string> lines = splitLines(renderLightTable({"Tên"}, {{c.cell}}));
    // Top border, header, divider, one row and bottom border make five lines, so the row is at
    // index 3.
    ASSERT_EQ(lines.size(), 5u) << c.what;
    EXPECT_EQ(lines[3], "│ " + padRight(c.shown, 3) + " │") << c.what;
    // 120 columns of text, a blank on each side and two border strokes make 124.
    EXPECT_LE(displayWidth(lines[0]), 124u) << c.what;
  }
}

TEST(LightTable, AHugeCellCostsOnlyWhatIsShown) {
  const std::string huge(64u << 20, 'n');  // a 64 MB app name
  const std::string table = renderLightTable({"Tên", "Image"}, {{huge, "nginx:latest"}, {"web", "a:b"}});
  // The cell is about 67 million bytes, so a table under 4096 bytes shows that its text was cut
  // before it reached the output.
  EXPECT_LT(table.size(), 4096u);
  const std::vector<std::string> lines = splitLines(table);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "│ " + std::string(117, 'n') + "... │ nginx:latest │");
  // Compares display widths, since border lines and text lines of equal width differ in bytes.
  for (const std::string& line : lines) EXPECT_EQ(displayWidth(line), displayWidth(lines[0]));
}

// The streamed table is the rendered one, line by line as each is ready: rows are asked for
// when measured and again when written, and nothing is held but the line being written.
TEST(LightTable, TheStreamedTableIsTheRenderedOneLineByLine) {
  const std::vector<TableRow> rows = {{"web", "● running"}, {"api-日本"}, {"x", "y", "extra"}};
  const std::vector<std::string> headers = {"Tên", "Trạng thái"};
  std::vector<std::string> written;
  std::vector<std::size_t> asked;
  streamLightTable(
      headers, rows.size(),
      [&](std::size_t i) {
        asked.push_back(i);
        return rows[i];
      },
      [&](std::string_view line) {
        // Every row of the table is measured before the first line goes out.
        EXPECT_GE(asked.size(), rows.size());
        written.emplace_back(line);
      });
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));
  std::string joined;
  for (const std::string& line : written) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    joined += line;
  }
  EXPECT_EQ(written.size(), 3u + rows.size() + 1u);
  EXPECT_EQ(joined, renderLightTable(headers, rows) + "\n");
}

}  // namespace
}  // namespace kest
