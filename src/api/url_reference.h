// A URL reference (a redirect's Location) resolved against the URL it came from, as a browser
// or libcurl resolves it: absolute, "//host/...", "/path", "?query", or a path relative to the
// base's directory, with "." and ".." segments removed. The fragment is dropped.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kest::url {

// Nothing when the base is no absolute URL or the reference is empty.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

}  // namespace kest::url
