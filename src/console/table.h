// The light box-drawing table used by the listing commands.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

using TableRow = std::vector<std::string>;

// Renders headers (shown upper-cased) and rows inside "┌─┬┐ ├─┼┤ └─┴┘ │" borders. Cells are
// left-aligned with one blank on each side; a column is as wide as its widest cell in terminal
// columns (colour codes take none); a cell wider than 120 columns is cut to 120 with "...".
// Rows shorter than the header get empty cells. The result ends with the bottom border,
// without a line feed.
std::string renderLightTable(const std::vector<std::string>& headers, const std::vector<TableRow>& rows);

// The same table, never held whole: `rowAt(i)` is asked for each of the `rowCount` rows twice,
// once to measure the columns and once to render it, and every line (its line feed included,
// the bottom border's too) goes to `write` as soon as it is rendered.
void streamLightTable(const std::vector<std::string>& headers, std::size_t rowCount,
                      const std::function<TableRow(std::size_t)>& rowAt,
                      const std::function<void(std::string_view)>& write);

}  // namespace kest
