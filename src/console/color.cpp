/*
 * Colours text with escape codes and prints whole lines; every route ends in the first paint, so
 * its flag alone decides whether escapes appear.
 */
#include "console/color.h"

#include "core/context.h"

namespace kest {

std::string paint(bool enabled, Color color, std::string_view text) {
  if (!enabled) return std::string(text);
  std::string out;
  out.reserve(text.size() + 10);
  out += "\x1b[";
  out += std::to_string(static_cast<int>(color));
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string paint(const Context& ctx, Color color, std::string_view text) {
  return paint(ctx.color, color, text);
}

void printLine(Context& ctx, Color color, std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  // The line feed is painted too, so the reset follows it: "ok" in Green becomes ESC[32m, ok, line
  // feed, ESC[0m.
  ctx.print(paint(ctx, color, line));
}

void printPlain(Context& ctx, std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  ctx.print(line);
}

}  // namespace kest
