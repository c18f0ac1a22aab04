// Release versions in semantic-versioning form, "MAJOR.MINOR.PATCH" with an optional
// "-pre.release" and "+build" part, compared by precedence: numbers numerically, a pre-release
// below its release ("1.3.0-rc.1" < "1.3.0"), build metadata ignored.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // the dot-separated identifiers after '-'
};

// The version in `text` (a leading 'v' allowed); nothing when it is not one: no leading zeros,
// no empty identifiers, only ASCII letters, digits and '-' in the parts after the numbers.
std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text);

// Negative, zero or positive as `a` is older than, the same release as, or newer than `b`.
int compareReleaseVersions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace kest
