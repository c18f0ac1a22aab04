#include "commands/log_window.h"

#include <algorithm>

namespace kest {

std::size_t windowOverlap(const std::vector<std::string>& previous, const std::vector<std::string>& current) {
  if (previous.empty() || current.empty()) return 0;
  // Knuth-Morris-Pratt over lines: `border[i]` is the longest proper head of current[0..i]
  // that is also its tail. Running `previous` through it leaves the longest head of `current`
  // that ends where `previous` ends, in linear time even for windows of thousands of lines.
  std::vector<std::size_t> border(current.size(), 0);
  for (std::size_t i = 1, k = 0; i < current.size(); ++i) {
    while (k > 0 && current[i] != current[k]) k = border[k - 1];
    if (current[i] == current[k]) ++k;
    border[i] = k;
  }
  // Only the last current.size() lines of previous can take part.
  std::size_t matched = 0;
  for (std::size_t i = previous.size() - std::min(previous.size(), current.size()); i < previous.size();
       ++i) {
    while (matched > 0 && (matched == current.size() || previous[i] != current[matched]))
      matched = border[matched - 1];
    if (previous[i] == current[matched]) ++matched;
  }
  return matched;
}

}  // namespace kest
