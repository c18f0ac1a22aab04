// The one sanitiser for text from outside the process (service replies, AI answers, files of
// the project) on its way to the terminal: nothing in such a text can move the cursor, clear
// the screen, retitle the terminal, write the clipboard or reorder what is shown.
//
// What it does to the text, code point by code point:
//   - tab and line feed are kept; a carriage return right before a line feed is dropped (the
//     line end of "\r\n" texts);
//   - every other C0 control (U+0000..U+001F, ESC and a lone CR among them), DEL (U+007F) and
//     the C1 controls (U+0080..U+009F) are shown as "\xHH", two lower-case hex digits of the
//     code point: ESC reads "\x1b", so an escape sequence is shown as text and never executed;
//   - the Unicode bidirectional controls (U+200E, U+200F, U+061C, U+202A..U+202E,
//     U+2066..U+2069) are shown as "\uHHHH", four lower-case hex digits ("\u202e");
//   - every byte that does not begin a well-formed UTF-8 sequence becomes U+FFFD.
// Everything else passes unchanged, so the output is valid UTF-8 whose width displayWidth
// measures as it shows. Widths (table cells, padded columns) are measured after this.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kest {

// What happens to SGR sequences (ESC '[' digits and ';' only, then 'm': colours and styles)
// found in the text. Every other escape sequence is always shown as text.
enum class SgrPolicy {
  Show,  // shown as text like any other sequence
  Keep,  // kept as they are (app logs on a colour terminal); a colour still set at the end
         // of the text is reset there, so it does not run on into the tool's own output
  Drop,  // removed (app logs without colour)
};

// The bidirectional controls that reorder how a line reads (U+061C, U+200E/F, U+202A–E,
// U+2066–9).
bool isBidiControl(char32_t rune);

// The text made safe to print; SGR sequences shown as text.
std::string sanitizeText(std::string_view text);
std::string sanitizeText(std::string_view text, SgrPolicy sgr);

// An app's log text: its colours kept when the tool prints colour (`color`), else removed.
std::string sanitizeLog(std::string_view text, bool color);

// The same sanitiser for a text that arrives in pieces (the AI's streamed answer): a piece
// may end inside a UTF-8 sequence, an SGR sequence or a "\r\n"; that incomplete tail is held
// back until the next piece, so the pieces' outputs joined are exactly sanitizeText of the
// pieces joined.
class StreamSanitizer {
 public:
  explicit StreamSanitizer(SgrPolicy sgr = SgrPolicy::Show) : sgr_(sgr) {}

  // What to print for this piece (possibly nothing).
  std::string feed(std::string_view piece);
  // What to print at the end of the text: the tail still held back, sanitised as it is.
  std::string finish();

 private:
  SgrPolicy sgr_;
  std::string held_;
  bool colorOpen_ = false;
};

}  // namespace kest
