// The process's real terminal: file descriptors 0, 1 and 2.
#pragma once
#include <mutex>
#include <string>

#include "core/context.h"

namespace kest {

class SystemTerminal : public Terminal {
 public:
  SystemTerminal();
  void out(std::string_view text) override;
  void err(std::string_view text) override;
  bool stdoutIsTerminal() const override { return stdoutTty_; }
  bool stdinIsTerminal() const override { return stdinTty_; }
  std::optional<InputLine> readLine() override;
  std::optional<std::string> readSecret() override;

 private:
  // Fills the buffer with more input; false at the end of input.
  bool fill();

  bool stdoutTty_;
  bool stdinTty_;
  bool inputEnded_ = false;  // piped input that reached its end stays ended
  std::string buffer_;
  size_t pos_ = 0;
  std::mutex writeMutex_;  // the spinner thread writes too
};

}  // namespace kest
