// The light box-drawing table used by the listing commands.
#pragma once
#include <string>
#include <vector>

namespace kest {

// Renders headers (shown upper-cased) and rows inside "┌─┬┐ ├─┼┤ └─┴┘ │" borders. Cells are
// left-aligned with one blank on each side; a column is as wide as its widest cell in terminal
// columns (colour codes take none); a cell wider than 120 columns is cut to 120 with "...".
// Rows shorter than the header get empty cells. The result ends with the bottom border,
// without a line feed.
std::string renderLightTable(const std::vector<std::string>& headers,
                             const std::vector<std::vector<std::string>>& rows);

}  // namespace kest
