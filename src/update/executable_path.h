// Where the running program lives.
#pragma once
#include <string>

#include "core/result.h"

namespace kest {

// The resolved path of the running executable (symbolic links followed), from /proc/self/exe;
// the path it was started from even when that file has since been replaced.
Result<std::string> runningExecutablePath();

}  // namespace kest
