/*
 * Turns app states, amounts, sizes and percentages into short display strings; nothing is printed
 * here, the caller gets the text. The Context overloads only pass on ctx.color, and paint leaves
 * the symbols bare when that is false.
 */
#include "console/format.h"

#include <cstdio>

#include "console/color.h"
#include "console/text.h"
#include "core/context.h"

namespace kest {

std::string stateIcon(bool color, std::string_view state) {
  const std::string s = toLower(state);
  if (s == "running") return paint(color, Color::Green, "●");
  if (s == "stopped") return paint(color, Color::White, "●");
  if (s == "deploying") return paint(color, Color::Yellow, "●");
  if (s == "error" || s == "failed") return paint(color, Color::Red, "●");
  return "○";
}

std::string stateIcon(const Context& ctx, std::string_view state) { return stateIcon(ctx.color, state); }

std::string formatVND(double amount) {
  if (amount == 0) return "0đ";
  // printf's "%.0f" rounds the exact binary value, halves to even; large amounts need more
  // than a fixed buffer, so ask for the length first.
  int len = std::snprintf(nullptr, 0, "%.0f", amount);
  if (len <= 0) return "0đ";
  // One byte more than the length, for the NUL snprintf writes; the resize below drops it again.
  std::string plain(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(plain.data(), plain.size(), "%.0f", amount);
  plain.resize(static_cast<std::size_t>(len));
  if (plain.size() <= 3) return plain + "đ";

  std::string sign;
  std::string_view digits = plain;
  // The sign is set aside so it does not count as a digit: "-123456" would otherwise become
  // "-.123.456".
  if (digits.front() == '-') {
    sign = "-";
    digits.remove_prefix(1);
  }
  std::string out = sign;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in when the digits left are a multiple of three: 1234567 gets one at i = 1 (six
    // left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out + "đ";
}

std::string formatSize(long long mb) {
  if (mb < 1024) return std::to_string(mb) + "MB";
  return std::to_string(mb / 1024) + "GB";
}

std::string progressBar(bool color, int width, double percent) {
  if (percent > 100) percent = 100;
  // `percent > 0` is false for NaN too, whose conversion to int would be undefined.
  int filled = 0;
  // The fraction is cut off, so 55 % of 10 cells fills 5.
  if (percent > 0 && width > 0) filled = static_cast<int>(percent / 100 * width);
  Color fill = Color::Green;
  if (percent > 80) {
    fill = Color::Red;
  } else if (percent > 50) {
    fill = Color::Yellow;
  }
  std::string bar = "[";
  for (int i = 0; i < width; ++i) {
    bar += i < filled ? paint(color, fill, "█") : paint(color, Color::Grey, "░");
  }
  return bar + "]";
}

std::string progressBar(const Context& ctx, int width, double percent) {
  return progressBar(ctx.color, width, percent);
}

}  // namespace kest
