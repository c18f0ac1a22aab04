/*
 * Turns text such as "1m30s" into milliseconds by cutting number-and-unit pairs off the front of
 * the view and summing them (60000 + 30000 = 90000); a remainder that forms no pair rejects the
 * whole text.
 */
#include "terminal/duration.h"

#include "core/ascii.h"

namespace kest::terminal {
namespace {

constexpr double kMaxMilliseconds = 10000.0 * 3600 * 1000;

// The unit at the start of `text`, in milliseconds, and its length; 0 when there is none.
std::pair<double, std::size_t> unitAt(std::string_view text) {
  // Tested before "m", or "500ms" would read as 500 minutes with a stray "s" left over.
  if (text.starts_with("ms")) return {1.0, 2};
  if (text.starts_with("s")) return {1000.0, 1};
  if (text.starts_with("m")) return {60000.0, 1};
  if (text.starts_with("h")) return {3600000.0, 1};
  return {0.0, 0};
}

}  // namespace

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  if (text == "0") return std::chrono::milliseconds(0);
  if (text.empty()) return std::nullopt;
  double total = 0;
  while (!text.empty()) {
    double number = 0;
    std::size_t digits = 0;
    while (!text.empty() && isDigit(text.front())) {
      number = number * 10 + (text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      for (double scale = 0.1; !text.empty() && isDigit(text.front()); scale /= 10) {
        number += (text.front() - '0') * scale;
        text.remove_prefix(1);
        ++digits;
      }
    }
    const auto [unit, length] = unitAt(text);
    if (digits == 0 || length == 0) return std::nullopt;
    text.remove_prefix(length);
    total += number * unit;
    // Checked after each pair, so the total is known to fit before the cast to an integer below.
    if (total > kMaxMilliseconds) return std::nullopt;
  }
  // The cast truncates: without this "0.5ms" would become 0, the same as "0".
  if (total > 0 && total < 1) total = 1;
  return std::chrono::milliseconds(static_cast<long long>(total));
}

}  // namespace kest::terminal
