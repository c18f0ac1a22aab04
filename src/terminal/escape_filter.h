// The client's own escape in a session, as ssh has it: "~." at the start of a line (after
// Enter, or as the very first input) closes the session; "~~" there sends one "~"; a "~"
// followed by anything else sends both. Everything else passes through unchanged.
#pragma once
#include <string>
#include <string_view>

namespace kest::terminal {

class EscapeFilter {
 public:
  struct Output {
    std::string bytes;   // to send
    bool close = false;  // "~." was typed: send `bytes`, then close
  };

  // Feeds typed bytes (a "~" at the end of one piece waits for the next).
  Output feed(std::string_view typed);

 private:
  bool atLineStart_ = true;
  bool sawTilde_ = false;
};

}  // namespace kest::terminal
