// The parts of a slash-separated path, as the text says them (nothing is looked up).
#pragma once
#include <string_view>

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

}  // namespace kest
