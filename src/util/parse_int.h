// Decimal integers, read with std::from_chars: the one integer parser for what a user types, a
// file holds or a reply or the environment says. No blank, no fraction, no base prefix is
// taken; what may stand before the digits is the caller's choice.
#pragma once
#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/ascii.h"

namespace kest {

// What may come before the digits.
enum class Sign {
  None,      // digits only
  Optional,  // a '+' or a '-' (a '-' only for a signed type)
};

// The integer at the start of a text.
template <std::integral T>
struct LeadingInt {
  std::optional<T> value;   // nothing when there are no digits or their number does not fit T
  std::size_t length = 0;   // the sign and digits read; 0 when the text starts with no number
  bool outOfRange = false;  // the digits are there, their number does not fit T
};

template <std::integral T>
LeadingInt<T> readLeadingInt(std::string_view text, Sign sign = Sign::Optional) {
  LeadingInt<T> read;
  std::size_t plus = 0;
  if (sign == Sign::None) {
    if (text.empty() || !isDigit(text.front())) return read;
  } else if (text.size() > 1 && text[0] == '+' && isDigit(text[1])) {
    plus = 1;  // from_chars reads a '-' but no '+'
  }
  const char* first = text.data() + plus;
  T value{};
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error == std::errc::invalid_argument) return read;
  read.length = static_cast<std::size_t>(end - text.data());
  read.outOfRange = error == std::errc::result_out_of_range;
  if (!read.outOfRange) read.value = value;
  return read;
}

// The integer the whole text is; nothing for any other text (a blank or a word after the
// digits too) and for a number that does not fit T.
template <std::integral T>
std::optional<T> parseInt(std::string_view text, Sign sign = Sign::Optional) {
  const LeadingInt<T> read = readLeadingInt<T>(text, sign);
  if (read.length != text.size()) return std::nullopt;
  return read.value;
}

// The integer the text starts with, whatever follows it; nothing when it starts with none or
// the number does not fit T.
template <std::integral T>
std::optional<T> parseLeadingInt(std::string_view text, Sign sign = Sign::Optional) {
  return readLeadingInt<T>(text, sign).value;
}

}  // namespace kest
