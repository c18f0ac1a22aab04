// A one-line animation drawn by a background thread while the main thread waits for a call.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace kest {

struct Context;

// Handle of a running spinner. stop() (or the destructor) asks the drawing thread to end
// and waits until it has: once it returns, no further frame is printed.
class Spinner {
 public:
  Spinner() = default;
  Spinner(Spinner&&) noexcept;
  Spinner& operator=(Spinner&&) noexcept;
  ~Spinner();

  void stop();
  bool running() const { return state_ != nullptr; }

 private:
  struct State;
  friend Spinner startSpinner(Context& ctx, std::string_view message);
  std::unique_ptr<State> state_;
};

// Prints "\r  <frame> <message>" at once and then every 100 ms until stopped. The caller
// stops it and then calls clearLine before printing again. `ctx` must outlive the handle.
// When standard output is not a terminal it prints nothing at all.
Spinner startSpinner(Context& ctx, std::string_view message);

// Erases the spinner's line: "\r", 62 blanks, "\r" (nothing when standard output is not a
// terminal: no spinner was drawn).
void clearLine(Context& ctx);

}  // namespace kest
