/*
 * Builds a box-drawn table as one string. Cells are first cut to the column limit, then the column
 * widths are measured from the cut cells, and only then are borders and rows drawn from those
 * widths. That order matters: measuring the uncut cells would leave columns wider than anything
 * printed in them. Widths are terminal columns, not bytes.
 */
#include "console/table.h"

#include <algorithm>

#include "console/text.h"

namespace kest {

namespace {

// A cell wider than this is cut with "...": one long name must not stretch every border line
// of the table to its width.
constexpr std::size_t kMaxCellColumns = 120;

std::vector<std::string> fittedCells(const std::vector<std::string>& cells) {
  std::vector<std::string> fitted;
  fitted.reserve(cells.size());
  for (const auto& cell : cells) fitted.push_back(fitWidth(cell, kMaxCellColumns));
  return fitted;
}

std::string border(const std::vector<std::size_t>& widths, std::string_view left, std::string_view mid,
                   std::string_view right) {
  std::string line(left);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) line += mid;
    // The + 2 covers the blank that row() puts on each side of a cell: widths 3 and 5 draw runs of
    // 5 and 7 dashes.
    for (std::size_t i = 0; i < widths[c] + 2; ++i) line += "─";
  }
  line += right;
  return line;
}

std::string row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  std::string line = "│";
  // Runs over the widths, not the cells, so a short row still gets its empty cells and closing
  // bars.
  for (std::size_t c = 0; c < widths.size(); ++c) {
    std::string_view cell = c < cells.size() ? std::string_view(cells[c]) : std::string_view();
    line += ' ';
    line += padRight(cell, widths[c]);
    line += " │";
  }
  return line;
}

}  // namespace

std::string renderLightTable(const std::vector<std::string>& headers,
                             const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> shownHeaders;
  shownHeaders.reserve(headers.size());
  for (const auto& h : headers) shownHeaders.push_back(fitWidth(toUpper(h), kMaxCellColumns));
  std::vector<std::vector<std::string>> shownRows;
  shownRows.reserve(rows.size());
  for (const auto& r : rows) shownRows.push_back(fittedCells(r));

  // A row may be longer than the header; taking the longest keeps widths[c] in range in `measure`,
  // and row() then pads the header.
  std::size_t columns = shownHeaders.size();
  for (const auto& r : shownRows) columns = std::max(columns, r.size());
  std::vector<std::size_t> widths(columns, 0);
  auto measure = [&widths](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], displayWidth(cells[c]));
  };
  measure(shownHeaders);
  for (const auto& r : shownRows) measure(r);

  std::string out = border(widths, "┌", "┬", "┐");
  out += '\n';
  out += row(widths, shownHeaders);
  out += '\n';
  out += border(widths, "├", "┼", "┤");
  out += '\n';
  for (const auto& r : shownRows) {
    out += row(widths, r);
    out += '\n';
  }
  out += border(widths, "└", "┴", "┘");
  return out;
}

}  // namespace kest
