// Where the release of this tool is published: the file name for a platform and its address.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kest {

class Environment;

// "kest-container-<os>-<arch>" for the platforms a release is built for (linux/amd64 and
// linux/arm64); nothing for any other.
std::optional<std::string> releaseFileName(std::string_view os, std::string_view arch);

// The download site: KEST_DOWNLOAD_BASE_URL when set and not empty (mirrors, tests), else the
// built-in kDownloadBaseURL. Trailing slashes are dropped.
std::string downloadBaseURL(const Environment& env);

// base + "/cli/" + file.
std::string releaseURL(std::string_view base, std::string_view file);

}  // namespace kest
