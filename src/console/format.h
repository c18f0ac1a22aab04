// Display formats shared by the commands: the app state dot, money in dong, memory sizes and
// the usage bar.
#pragma once
#include <string>
#include <string_view>

namespace kest {

struct Context;

// "●" green/white/yellow/red for running/stopped/deploying/error|failed (any letter case),
// else an uncoloured "○".
std::string stateIcon(bool color, std::string_view state);
std::string stateIcon(const Context& ctx, std::string_view state);

// 1234567.4 -> "1.234.567đ"; rounded like "%.0f" (halves to even); 0 -> "0đ".
std::string formatVND(double amount);

// Below 1024: "512MB"; else whole gigabytes, remainder dropped: "1GB".
std::string formatSize(long long mb);

// "[" + `width` cells + "]": filled "█" (red above 80 %, yellow above 50 %, else green),
// empty "░" in grey. The percentage is capped at 100; a negative one fills nothing.
std::string progressBar(bool color, int width, double percent);
std::string progressBar(const Context& ctx, int width, double percent);

}  // namespace kest
