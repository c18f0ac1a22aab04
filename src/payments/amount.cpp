/*
 * Checks the whole text against a small decimal grammar before from_chars converts it, because
 * from_chars alone would accept "inf" and "nan" and stop without an error at trailing text. Typed
 * input is stripped first and then takes the same path, so both entries report failure as 0.
 */
#include "payments/amount.h"

#include <charconv>
#include <cmath>
#include <string>

#include "console/text.h"
#include "core/ascii.h"

namespace kest {
namespace {

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits], nothing else.
bool isDecimalNumber(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t intStart = at;
  at = skipDigits(text, at);
  bool digits = at > intStart;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fracStart = ++at;
    at = skipDigits(text, at);
    // Digits on one side of the point suffice: "5." and ".5" pass, "." does not.
    digits = digits || at > fracStart;
  }
  if (!digits) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t expStart = at;
    at = skipDigits(text, at);
    if (at == expStart) return false;
  }
  return at == text.size();
}

}  // namespace

double parseAmount(std::string_view text) {
  if (!isDecimalNumber(text)) return 0;
  // from_chars takes a minus sign but no plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "1e999" matches the grammar but is out of range, so it gives 0. Negative numbers are returned
  // as they are.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

double parseTypedAmount(std::string_view line) {
  const std::string trimmed = trimSpace(line);
  std::string digits;
  digits.reserve(trimmed.size());
  // The point is a grouping mark here, so a typed "1.5" reads as 15.
  for (std::size_t at = 0; at < trimmed.size();) {
    if (trimmed[at] == '.' || trimmed[at] == ',') {
      ++at;
    } else if (trimmed.compare(at, 2, "đ") == 0) {
      // "đ" is two bytes in UTF-8.
      at += 2;
    } else {
      digits += trimmed[at++];
    }
  }
  return parseAmount(digits);
}

}  // namespace kest
