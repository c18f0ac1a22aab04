// The one shape of a failure line: "<indent><mark> <text>" in red. The indent is the text's own
// (its leading blanks and line breaks), so a call reads as the line it prints without its mark:
// printFailure(ctx, "  Docker chưa cài.") prints "  ✕ Docker chưa cài.". The mark is the
// caller's place: ✕ in a command's output, ✗ in the chat's and the interactive shell's.
#pragma once
#include <string>
#include <string_view>

namespace kest {

struct Context;

enum class FailureMark {
  Command,       // ✕
  Conversation,  // ✗: the chat and the interactive shell
};

// What of the line is red: all of it, or only its mark (the chat's verdict under a command it
// ran, whose words follow in the terminal's own colour).
enum class FailurePaint { Line, Mark };

// The line without colour or line feed: for a line kept to be printed later.
std::string failureText(std::string_view text, FailureMark mark = FailureMark::Command);

// The line as printed: red when `colour`, ended by a line feed when the text has none.
std::string failureLine(bool colour, std::string_view text, FailureMark mark = FailureMark::Command,
                        FailurePaint painted = FailurePaint::Line);

// Prints the line of a command (✕).
void printFailure(Context& ctx, std::string_view text);
// Prints the line of the chat or the interactive shell (✗).
void printChatFailure(Context& ctx, std::string_view text, FailurePaint painted = FailurePaint::Line);

}  // namespace kest
