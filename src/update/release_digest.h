// The digest the download site publishes beside each release, as "<release file>.sha256":
// its first whitespace-separated word is the hex SHA-256 of the release (sha256sum's format).
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

// Address of the digest of the release at `releaseURL`.
std::string digestURL(std::string_view releaseURL);

// The digest in lower case, from the text of a digest file; an error when its first word is
// not 64 hex digits.
Result<std::string> parseReleaseDigest(std::string_view text);

}  // namespace kest
