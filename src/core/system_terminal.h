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
  bool acceptsLineEditor() const override { return stdinTty_ && stdoutTty_; }
  void setLineEditor(LineEditor* editor) override;
  std::optional<std::string> outputError() const override;

 private:
  // Fills the buffer with more input; false at the end of input.
  bool fill();
  // The shared buffered reader, without the line editor.
  std::optional<InputLine> readBufferedLine();
  // Keeps screenLine_ up to date with text written to the screen (under writeMutex_).
  void noteWritten(std::string_view text);

  bool stdoutTty_;
  bool stdinTty_;
  bool inputEnded_ = false;  // piped input that reached its end stays ended
  std::string buffer_;
  size_t pos_ = 0;
  mutable std::mutex writeMutex_;  // the spinner thread writes too
  int outputErrno_ = 0;            // the first failed write to standard output
  LineEditor* editor_ = nullptr;
  // While an editor is set: what was written since the last line end or carriage return, the
  // prompt the editor has to redraw.
  std::string screenLine_;
};

}  // namespace kest
