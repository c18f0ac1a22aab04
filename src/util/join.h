// Texts joined with a separator, through fmt::join: the one way a list becomes one line.
#pragma once
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>
#include <utility>

namespace kest {

// The items (texts, or anything fmt prints with "{}") with `separator` between each two; ""
// for none. A view works too: join(apps | std::views::transform(&App::name), ", ").
template <class Range>
std::string join(Range&& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(std::forward<Range>(items), separator));
}

}  // namespace kest
