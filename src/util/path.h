// The parts of a slash-separated path, as the text says them (nothing is looked up).
#pragma once
#include <string_view>
#include <vector>

namespace kest {

// What comes before the last slash: "." without one, "/" when the slash is the first character.
inline std::string_view directoryOf(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What comes after the last slash (the whole path without one).
inline std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The names between the slashes, in order, without the empty ones and "." ("a//./b/" gives
// "a", "b"); ".." is left for the caller to take or refuse. Views into `path`.
inline std::vector<std::string_view> pathElements(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(start, slash - start);
    start = slash + 1;
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

}  // namespace kest
