// Whether an installed file belongs to a package of the system's package manager (dpkg), so
// that `update` leaves a packaged tool to the package manager instead of overwriting it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kest {

struct Context;

// The name of the package that owns `path` ("kest-container"), asked of dpkg-query; nothing
// when no package owns it or there is no dpkg.
std::optional<std::string> owningPackage(Context& ctx, const std::string& path);

// The package name from dpkg-query -S's answer ("pkg: /path", "pkg:arch: /path", "a, b: /path");
// nothing when the answer has no such line.
std::optional<std::string> packageFromSearchOutput(std::string_view output);

}  // namespace kest
