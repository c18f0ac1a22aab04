// The `version` command.
#pragma once
#include <string>

namespace kest {

// "kest-container v1.2.1 (linux/amd64)\n" for the build's platform.
std::string versionLine();

}  // namespace kest
