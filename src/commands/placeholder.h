// Stand-in for the commands whose action is not in this build yet.
#pragma once
#include <string_view>

namespace kest {

struct Context;

// Prints "  ⚠ Lệnh "<command>" chưa có trong bản này" in yellow.
void printNotInThisBuild(Context& ctx, std::string_view command);

}  // namespace kest
