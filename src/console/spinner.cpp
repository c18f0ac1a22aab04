#include "console/spinner.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/context.h"

namespace kest {

namespace {

constexpr std::array<std::string_view, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kFrameInterval = std::chrono::milliseconds(100);

std::string frameText(std::size_t index, std::string_view message) {
  std::string line = "\r  ";
  line += kFrames[index % kFrames.size()];
  line += ' ';
  line += message;
  return line;
}

}  // namespace

struct Spinner::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;
  std::thread thread;
};

Spinner::Spinner(Spinner&&) noexcept = default;

Spinner& Spinner::operator=(Spinner&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

Spinner::~Spinner() { stop(); }

void Spinner::stop() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopRequested = true;
  }
  state_->wake.notify_all();
  // Joining is the acknowledgement: the thread has left its loop and prints nothing more.
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

Spinner startSpinner(Context& ctx, std::string_view message) {
  Spinner spinner;
  // Frames and carriage returns are noise in a log or a pipe: only a terminal animates.
  if (!ctx.term.stdoutIsTerminal()) return spinner;
  spinner.state_ = std::make_unique<Spinner::State>();
  Spinner::State* state = spinner.state_.get();

  // The first frame is drawn on the caller's thread, so even a spinner stopped at once has
  // shown it.
  ctx.print(frameText(0, message));
  auto draw = [state, &ctx, text = std::string(message)] {
    std::size_t frame = 1;
    std::unique_lock<std::mutex> lock(state->mutex);
    while (true) {
      // Real time on purpose: the animation is about the wall clock, not the Context's clock.
      if (state->wake.wait_for(lock, kFrameInterval, [state] { return state->stopRequested; })) return;
      lock.unlock();
      ctx.print(frameText(frame++, text));
      lock.lock();
    }
  };
  try {
    state->thread = std::thread(std::move(draw));
  } catch (const std::system_error&) {
    // No thread to be had: the first frame stays on screen and the work goes on without it.
  }
  return spinner;
}

void clearLine(Context& ctx) {
  if (!ctx.term.stdoutIsTerminal()) return;
  ctx.print("\r" + std::string(62, ' ') + "\r");
}

}  // namespace kest
