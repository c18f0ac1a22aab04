#include "console/table.h"

#include <algorithm>

#include "console/text.h"

namespace kest {

namespace {

std::string border(const std::vector<std::size_t>& widths, std::string_view left, std::string_view mid,
                   std::string_view right) {
  std::string line(left);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) line += mid;
    for (std::size_t i = 0; i < widths[c] + 2; ++i) line += "─";
  }
  line += right;
  return line;
}

std::string row(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
  std::string line = "│";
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
  for (const auto& h : headers) shownHeaders.push_back(toUpper(h));

  std::size_t columns = shownHeaders.size();
  for (const auto& r : rows) columns = std::max(columns, r.size());
  std::vector<std::size_t> widths(columns, 0);
  auto measure = [&widths](const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], displayWidth(cells[c]));
  };
  measure(shownHeaders);
  for (const auto& r : rows) measure(r);

  std::string out = border(widths, "┌", "┬", "┐");
  out += '\n';
  out += row(widths, shownHeaders);
  out += '\n';
  out += border(widths, "├", "┼", "┤");
  out += '\n';
  for (const auto& r : rows) {
    out += row(widths, r);
    out += '\n';
  }
  out += border(widths, "└", "┴", "┘");
  return out;
}

}  // namespace kest
