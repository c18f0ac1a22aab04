// The windows of log lines that `logs` reads: the service gives the last N lines each time, so
// `logs -f` finds what is new by where two windows overlap, not by timestamps (lines need not
// carry any).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// How many lines at the head of `current` were already shown: the longest tail of `previous`
// that is also a head of `current` (0 when they do not overlap). Lines that genuinely repeat
// are matched one for one, so ["a","a","a"] then ["a","a","a","a"] leaves one new "a".
std::size_t windowOverlap(const std::vector<std::string>& previous, const std::vector<std::string>& current);

}  // namespace kest
