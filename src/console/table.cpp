/*
 * Draws the table in two passes, because the top border already needs the final width of every
 * column. The first pass runs the header and the rows through measure, which raises one shared
 * list of widths; the second renders each line against that list and hands it to the writer. Both
 * passes cut cells the same way, so rowAt must give the same row for the same index, or cells and
 * borders no longer line up.
 */
#include "console/table.h"

#include <algorithm>

#include "console/text.h"

namespace kest {

namespace {

// A cell wider than this is cut with "...": one long name must not stretch every border line
// of the table to its width.
constexpr std::size_t kMaxCellColumns = 120;

TableRow fittedCells(const TableRow& cells) {
  TableRow fitted;
  fitted.reserve(cells.size());
  for (const auto& cell : cells) fitted.push_back(fitWidth(cell, kMaxCellColumns));
  return fitted;
}

std::string border(const std::vector<std::size_t>& widths, std::string_view left, std::string_view mid,
                   std::string_view right) {
  std::string line(left);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) line += mid;
    // Two more than the width, for the blanks that row puts around a cell: widths 3 and 5 give
    // runs of 5 and 7.
    for (std::size_t i = 0; i < widths[c] + 2; ++i) line += "─";
  }
  line += right;
  return line;
}

std::string row(const std::vector<std::size_t>& widths, const TableRow& cells) {
  std::string line = "│";
  for (std::size_t c = 0; c < widths.size(); ++c) {
    std::string_view cell = c < cells.size() ? std::string_view(cells[c]) : std::string_view();
    line += ' ';
    line += padRight(cell, widths[c]);
    line += " │";
  }
  return line;
}

// Widths only grow, and a row longer than the header adds columns, above which the header line
// shows blanks.
void measure(std::vector<std::size_t>& widths, const TableRow& cells) {
  if (cells.size() > widths.size()) widths.resize(cells.size(), 0);
  for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], displayWidth(cells[c]));
}

}  // namespace

void streamLightTable(const std::vector<std::string>& headers, std::size_t rowCount,
                      const std::function<TableRow(std::size_t)>& rowAt,
                      const std::function<void(std::string_view)>& write) {
  TableRow shownHeaders;
  shownHeaders.reserve(headers.size());
  for (const auto& h : headers) shownHeaders.push_back(fitWidth(toUpper(h), kMaxCellColumns));

  std::vector<std::size_t> widths;
  measure(widths, shownHeaders);
  for (std::size_t r = 0; r < rowCount; ++r) measure(widths, fittedCells(rowAt(r)));

  write(border(widths, "┌", "┬", "┐") + "\n");
  write(row(widths, shownHeaders) + "\n");
  write(border(widths, "├", "┼", "┤") + "\n");
  for (std::size_t r = 0; r < rowCount; ++r) write(row(widths, fittedCells(rowAt(r))) + "\n");
  write(border(widths, "└", "┴", "┘") + "\n");
}

std::string renderLightTable(const std::vector<std::string>& headers, const std::vector<TableRow>& rows) {
  std::string out;
  streamLightTable(
      headers, rows.size(), [&rows](std::size_t r) { return rows[r]; },
      [&out](std::string_view line) { out += line; });
  // The borders are written even for no rows, so there is a last character to remove.
  out.pop_back();  // the bottom border's line feed
  return out;
}

}  // namespace kest
