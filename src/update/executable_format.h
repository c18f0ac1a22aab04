// Whether a downloaded file is a program this machine can run, read from its ELF header, so that
// an update never installs a script, an archive or a build for another processor.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

// The file at `path` is a 64-bit little-endian ELF executable (or position-independent
// executable) for `arch` ("amd64" or "arm64"); otherwise an error saying what it is not.
Status checkExecutableFormat(const std::string& path, std::string_view arch);

}  // namespace kest
