#include "core/system_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/interrupt.h"

namespace kest {
namespace {

// 0, or the errno of the write that failed (the rest of the text is dropped).
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

SystemTerminal::SystemTerminal() : stdoutTty_(::isatty(1) == 1), stdinTty_(::isatty(0) == 1) {}

void SystemTerminal::out(std::string_view text) {
  std::lock_guard lock(writeMutex_);
  if (int failed = writeAll(1, text); failed != 0 && outputErrno_ == 0) outputErrno_ = failed;
  noteWritten(text);
}

std::optional<std::string> SystemTerminal::outputError() const {
  std::lock_guard lock(writeMutex_);
  if (outputErrno_ == 0) return std::nullopt;
  return std::string(std::strerror(outputErrno_));
}

void SystemTerminal::err(std::string_view text) {
  std::lock_guard lock(writeMutex_);
  (void)writeAll(2, text);  // nowhere left to report a failure of standard error
  noteWritten(text);
}

void SystemTerminal::noteWritten(std::string_view text) {
  if (editor_ == nullptr) return;
  auto end = text.find_last_of("\r\n");
  if (end == std::string_view::npos) {
    screenLine_ += text;
  } else {
    screenLine_.assign(text.substr(end + 1));
  }
}

void SystemTerminal::setLineEditor(LineEditor* editor) {
  std::lock_guard lock(writeMutex_);
  editor_ = editor;
  screenLine_.clear();
}

bool SystemTerminal::fill() {
  if (inputEnded_) return false;
  char chunk[4096];
  for (;;) {
    // Inside an interrupt scope Ctrl-C must end the wait, whichever thread the signal reached.
    if (interrupt::active()) {
      if (interrupt::pending()) return false;
      pollfd fds[2] = {{0, POLLIN, 0}, {interrupt::fd(), POLLIN, 0}};
      int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno != EINTR) return false;
      if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        if (!interrupt::pending()) interrupt::takeWakeups();
        continue;
      }
    }
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Ctrl-D on a terminal ends only the loop that met it; a pipe's end is final.
      if (!stdinTty_) inputEnded_ = true;
      return false;
    }
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      pos_ = 0;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

std::optional<InputLine> SystemTerminal::readLine() {
  if (interrupt::active() && interrupt::pending()) return InputLine{"", false, true};
  // Bytes already buffered (typed ahead before the editor was set) are served first.
  if (editor_ != nullptr && pos_ >= buffer_.size()) {
    std::string prompt;
    {
      std::lock_guard lock(writeMutex_);
      prompt = screenLine_;
    }
    auto line = editor_->readLine(prompt);
    if (line) {
      std::lock_guard lock(writeMutex_);
      screenLine_.clear();  // the editor ended the line
    }
    return line;
  }
  return readBufferedLine();
}

std::optional<InputLine> SystemTerminal::readBufferedLine() {
  for (;;) {
    auto nl = buffer_.find('\n', pos_);
    if (nl != std::string::npos) {
      InputLine line{buffer_.substr(pos_, nl - pos_), true};
      pos_ = nl + 1;
      return line;
    }
    if (!fill()) {
      // Ctrl-C abandons the line; what is buffered stays for the next read (a terminal in
      // canonical mode already dropped the line it was editing).
      if (interrupt::active() && interrupt::pending()) return InputLine{"", false, true};
      if (pos_ >= buffer_.size()) return std::nullopt;
      InputLine line{buffer_.substr(pos_), false};
      buffer_.clear();
      pos_ = 0;
      return line;
    }
  }
}

std::optional<std::string> SystemTerminal::readSecret() {
  termios saved{};
  bool echoOff = false;
  if (stdinTty_ && ::tcgetattr(0, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSANOW, not TCSAFLUSH: input typed ahead must not be thrown away.
    echoOff = ::tcsetattr(0, TCSANOW, &quiet) == 0;
  }
  auto line = readBufferedLine();
  if (echoOff) ::tcsetattr(0, TCSANOW, &saved);
  if (!line || line->interrupted) return std::nullopt;
  return line->text;
}

}  // namespace kest
