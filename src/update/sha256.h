// SHA-256 digests as lower-case hex text (libsodium, linked statically).
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

std::string sha256Hex(std::string_view data);

// The digest of a file's contents, read in pieces. The error names the operation and the path.
Result<std::string> sha256FileHex(const std::string& path);

}  // namespace kest
