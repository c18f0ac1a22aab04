// The AI answer's event stream, one line at a time: which lines carry text, and how that text
// is coloured on the way to the screen.
#pragma once
#include <string>
#include <string_view>

#include "console/sanitize.h"

namespace kest {

struct StreamLine {
  enum class Kind {
    Ignored,  // not an event line, an event that does not parse, or one without text
    Done,     // the end marker: stop reading
    Content,  // an event with text
  };
  Kind kind = Kind::Ignored;
  std::string content;  // the event's text (valid UTF-8: parseLenientJson replaced invalid bytes)
};

// Reads one line of the stream ("data: " followed by a JSON event or "[DONE]").
StreamLine decodeStreamLine(std::string_view line);

// Colours streamed text while it arrives. Three backticks in a row are a fence, printed grey,
// that switches code colouring (yellow) on or off; one or two backticks are inline marks,
// printed grey once the next character shows they are not a fence. The state carries across
// pieces, so a fence split between two events is still a fence.
class BacktickColorizer {
 public:
  explicit BacktickColorizer(bool color) : color_(color) {}

  // The text to print for one piece; bytes that are not valid UTF-8 print as U+FFFD.
  std::string feed(std::string_view text);
  // At the end of the stream: the backticks still held back, each plain.
  std::string finish();

  bool insideCode() const { return inCode_; }

 private:
  void flushPending(std::string& out);

  bool color_;
  int pending_ = 0;
  bool inCode_ = false;
};

// Turns event-stream lines into the text to print, with one sanitiser and one colourizer for
// the whole exchange: a sequence split between two events is still seen whole.
class StreamAnswer {
 public:
  explicit StreamAnswer(bool color) : colorizer_(color) {}

  // Handles one line; returns what to print now (possibly nothing). Sets done() at the end marker.
  std::string onLine(std::string_view line);
  // What to print when reading stops.
  std::string finish() {
    std::string out = colorizer_.feed(sanitizer_.finish());
    return out + colorizer_.finish();
  }

  bool done() const { return done_; }
  // The answer so far, as the events gave it (before sanitising and colouring).
  const std::string& text() const { return text_; }

 private:
  StreamSanitizer sanitizer_;
  BacktickColorizer colorizer_;
  std::string text_;
  bool done_ = false;
};

}  // namespace kest
