// ANSI colours and the coloured-line helpers every command prints through.
#pragma once
#include <string>
#include <string_view>

namespace kest {

struct Context;

enum class Color {
  Bold = 1,
  Red = 31,
  Green = 32,
  Yellow = 33,
  Magenta = 35,
  Cyan = 36,
  White = 37,
  Grey = 90,
};

// The text wrapped in ESC[<code>m … ESC[0m when `enabled`, else the text itself.
std::string paint(bool enabled, Color color, std::string_view text);
// Same, with the context's colour decision.
std::string paint(const Context& ctx, Color color, std::string_view text);

// Prints a coloured line; a line feed is appended when the message does not end in one.
void printLine(Context& ctx, Color color, std::string_view message);
// Prints a plain line (line feed appended when missing).
void printPlain(Context& ctx, std::string_view message);

// Shorthands for the common fragments.
inline std::string cyan(const Context& ctx, std::string_view t) { return paint(ctx, Color::Cyan, t); }
inline std::string grey(const Context& ctx, std::string_view t) { return paint(ctx, Color::Grey, t); }
inline std::string yellow(const Context& ctx, std::string_view t) { return paint(ctx, Color::Yellow, t); }
inline std::string green(const Context& ctx, std::string_view t) { return paint(ctx, Color::Green, t); }
inline std::string red(const Context& ctx, std::string_view t) { return paint(ctx, Color::Red, t); }
inline std::string bold(const Context& ctx, std::string_view t) { return paint(ctx, Color::Bold, t); }

}  // namespace kest
