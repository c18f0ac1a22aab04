// The shell's fixed texts: the banner shown at start and after "clear", and the help table.
#pragma once

namespace kest {

struct Context;
struct Config;

// The framed title, the login state of `config`, the current directory and two hint lines.
void printShellBanner(Context& ctx, const Config& config);

// The commands worth typing at the prompt, in five sections.
void printShellHelp(Context& ctx);

}  // namespace kest
