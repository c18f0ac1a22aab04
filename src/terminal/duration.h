// Durations as a user writes them on the command line: "90s", "2m", "1m30s", "1.5h", "500ms",
// and "0" for none.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace kest::terminal {

// One or more numbers (a fraction allowed), each followed by a unit (ms, s, m, h), or "0"
// alone. Nothing for any other text, a negative duration or one above 10000 hours. A positive
// duration below a millisecond counts as one.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

}  // namespace kest::terminal
