// The local terminal in raw mode for as long as the guard lives: keys go to the remote side as
// typed (no line editing, no echo, Ctrl-C and Ctrl-Z as bytes); output processing stays on, so
// a bare line feed still starts a new line. The saved settings are put back however the scope
// is left.
#pragma once
#include <termios.h>

namespace kest::terminal {

class RawMode {
 public:
  // Raw mode on `fd` when it is a terminal; ok() says whether it was switched.
  explicit RawMode(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool ok() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
};

}  // namespace kest::terminal
