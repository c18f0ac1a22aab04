#pragma once
#include <string_view>

namespace kest {
inline constexpr std::string_view Version = "1.2.1";
// Operating system and processor architecture the tool is built for, as release names spell them.
inline constexpr std::string_view BuildOS = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view BuildArch = "amd64";
#elif defined(__aarch64__)
inline constexpr std::string_view BuildArch = "arm64";
#elif defined(__i386__)
inline constexpr std::string_view BuildArch = "386";
#elif defined(__arm__)
inline constexpr std::string_view BuildArch = "arm";
#else
inline constexpr std::string_view BuildArch = "unknown";
#endif
}  // namespace kest
