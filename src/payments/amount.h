// Reading a top-up amount in dong from the command line or from the prompt.
#pragma once
#include <string_view>

namespace kest {

// A decimal floating-point number exactly as written ("100000", "1.5e5", "+7", ".5"); 0 when
// the text is no such number or its value is not finite (NaN, infinities, overflow), so an
// amount that cannot be sent never passes the minimum check.
double parseAmount(std::string_view text);

// An amount typed at the prompt: white space trimmed, every ".", "," and "đ" removed (so
// "1.000.000đ" and "1,000,000" both read 1000000), then parseAmount.
double parseTypedAmount(std::string_view line);

}  // namespace kest
