// What a release's signature says about it: the trusted comment of its .minisig, signed with the
// release, holds tab-separated "key:value" fields (scripts/release writes
// "timestamp:<unix time>\tfile:<release file>\tversion:<version>\thashed").
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"
#include "update/release_version.h"

namespace kest {

struct ReleaseClaim {
  std::string file;        // the release file the signature is for
  ReleaseVersion version;  // the version of the program in it
  std::string versionText;
};

// The file and version the comment names. An error when either is missing, named twice, or the
// version is no version.
Result<ReleaseClaim> parseTrustedComment(std::string_view comment);

}  // namespace kest
