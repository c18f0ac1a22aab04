// The one integer parser: what each sign rule takes, where a number ends, and the edges of the
// type's range (the flag parser's two refusals rest on telling them apart).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "util/parse_int.h"

namespace kest {
namespace {

// Three entry points are checked on tables of text: parseInt needs the whole text to be a number,
// parseLeadingInt takes a number at the start, and readLeadingInt also tells how it ended. A
// refusal is nullopt and not 0, so "0" and "abc" stay apart.
TEST(ParseInt, TheWholeTextOrNothing) {
  struct Case {
    std::string text;
    // Expected under the default sign rule; the next field is for Sign::None, where even a '+' is
    // refused.
    std::optional<int> optionalSign;
    std::optional<int> digitsOnly;
  };
  // Leading zeros stay decimal, so "007" is 7. The smallest int is accepted although its digits,
  // 2147483648, are one too many for a positive int.
  const Case cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"007", 7, 7},
      {"+42", 42, std::nullopt},
      {"-42", -42, std::nullopt},
      {"-0", 0, std::nullopt},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", std::numeric_limits<int>::min(), std::nullopt},
      {"2147483648", std::nullopt, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1x", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"٣", std::nullopt, std::nullopt},  // a digit, but not an ASCII one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseInt<int>(c.text), c.optionalSign) << "[" << c.text << "]";
    EXPECT_EQ(parseInt<int>(c.text, Sign::None), c.digitsOnly) << "[" << c.text << "]";
  }
  // An unsigned type takes a '+' but never a '-'.
  EXPECT_EQ(parseInt<std::uint64_t>("+18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parseInt<std::uint64_t>("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parseInt<std::uint64_t>("-1"), std::nullopt);
  // The sign itself is refused, not the value: int reads "-0" as 0.
  EXPECT_EQ(parseInt<std::size_t>("-0"), std::nullopt);
}

TEST(ParseInt, ALeadingNumberEndsAtTheFirstCharacterThatIsNoDigit) {
  EXPECT_EQ(parseLeadingInt<int>("8080/tcp", Sign::None), 8080);
  EXPECT_EQ(parseLeadingInt<long long>("3 replicas"), 3);
  EXPECT_EQ(parseLeadingInt<long long>("-12abc"), -12);
  EXPECT_EQ(parseLeadingInt<long long>("+7."), 7);
  EXPECT_EQ(parseLeadingInt<long long>("-9223372036854775808"), std::numeric_limits<long long>::min());
  // One above the largest long long. The result is the same nullopt as for "abc"; readLeadingInt
  // is what tells the two apart.
  EXPECT_EQ(parseLeadingInt<long long>("9223372036854775808 apps"), std::nullopt);
  EXPECT_EQ(parseLeadingInt<int>("abc"), std::nullopt);
  EXPECT_EQ(parseLeadingInt<int>("-80", Sign::None), std::nullopt);
  EXPECT_EQ(parseLeadingInt<int>(""), std::nullopt);
}

TEST(ParseInt, TheReadingSaysHowFarItGotAndWhetherTheNumberWasTooLarge) {
  struct Case {
    std::string text;
    // Counts the sign with the digits, so "+12" gives 3, but a sign with no digit after it gives
    // 0.
    std::size_t length;
    bool outOfRange;
    std::optional<int> value;
  };
  // In the overflowing case the length still covers all 11 digits and stops at the 'x', so a
  // caller can see where the number ended even without a value.
  const Case cases[] = {
      {"12x", 2, false, 12}, {"+12", 3, false, 12}, {"-12 ", 3, false, -12}, {"99999999999x", 11, true, {}},
      {"x", 0, false, {}},   {"", 0, false, {}},    {"+", 0, false, {}},
  };
  for (const Case& c : cases) {
    const LeadingInt<int> read = readLeadingInt<int>(c.text);
    EXPECT_EQ(read.length, c.length) << "[" << c.text << "]";
    EXPECT_EQ(read.outOfRange, c.outOfRange) << "[" << c.text << "]";
    EXPECT_EQ(read.value, c.value) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace kest
