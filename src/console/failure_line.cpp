/*
 * Builds a failure line by setting the mark between the text's leading blanks and its words. Both
 * print functions go through failureLine, which adds the colour and the closing line feed.
 */
#include "console/failure_line.h"

#include "console/color.h"
#include "core/context.h"

namespace kest {
namespace {

std::string_view markOf(FailureMark mark) { return mark == FailureMark::Command ? "✕" : "✗"; }

// How much of the text is its indent.
std::size_t indentOf(std::string_view text) {
  // A tab is not indent, so the mark goes before it. "\n  abc" gives 3: the mark follows the line
  // break and both blanks.
  const std::size_t end = text.find_first_not_of(" \n\r");
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::string failureText(std::string_view text, FailureMark mark) {
  const std::size_t indent = indentOf(text);
  std::string line(text.substr(0, indent));
  line += markOf(mark);
  line += ' ';
  line += text.substr(indent);
  return line;
}

std::string failureLine(bool colour, std::string_view text, FailureMark mark, FailurePaint painted) {
  const bool ended = !text.empty() && text.back() == '\n';
  if (painted == FailurePaint::Line) {
    std::string line = failureText(text, mark);
    if (!ended) line += '\n';
    // The line feed is inside the painted text, so the colour reset comes after it.
    return paint(colour, Color::Red, line);
  }
  // Built piece by piece, since failureText would join the mark to the words before it could be
  // painted alone.
  const std::size_t indent = indentOf(text);
  std::string line(text.substr(0, indent));
  line += paint(colour, Color::Red, markOf(mark));
  line += ' ';
  line += text.substr(indent);
  if (!ended) line += '\n';
  return line;
}

void printFailure(Context& ctx, std::string_view text) { ctx.print(failureLine(ctx.color, text)); }

void printChatFailure(Context& ctx, std::string_view text, FailurePaint painted) {
  ctx.print(failureLine(ctx.color, text, FailureMark::Conversation, painted));
}

}  // namespace kest
