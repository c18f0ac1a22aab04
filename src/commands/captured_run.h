// Running a workstation program for its answer only, as doctor and setup do.
#pragma once
#include <string>
#include <vector>

#include "core/context.h"

namespace kest {

// The program's output is captured and not shown. Its standard input is not the tool's: the
// shared line reader owns that.
ProcessResult runCaptured(Context& ctx, std::vector<std::string> argv);

// Started, and ended with exit status 0.
bool succeeded(const ProcessResult& result);

}  // namespace kest
