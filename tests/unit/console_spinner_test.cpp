#include "console/spinner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_context.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// The drawn lines, each the text after a carriage return.
std::vector<std::string> framesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    EXPECT_EQ(out[pos], '\r') << out;
    std::size_t next = out.find('\r', pos + 1);
    if (next == std::string::npos) next = out.size();
    lines.push_back(out.substr(pos + 1, next - pos - 1));
    pos = next;
  }
  return lines;
}

// A world whose standard output is a terminal: the only place a spinner animates.
struct TerminalWorld : testing::FakeWorld {
  TerminalWorld() { term.outIsTerminal = true; }
};

TEST(Spinner, StoppedAtOnceHasDrawnTheFirstFrameAndNothingAfter) {
  TerminalWorld world;
  Spinner spinner = startSpinner(world.ctx, "Đang deploy...");
  spinner.stop();
  EXPECT_FALSE(spinner.running());
  const std::string after = world.out();
  EXPECT_EQ(after.rfind("\r  ⠋ Đang deploy...", 0), 0u) << after;
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(world.out(), after);
}

TEST(Spinner, DrawsFramesInOrderUntilStopped) {
  TerminalWorld world;
  {
    Spinner spinner = startSpinner(world.ctx, "Đang redeploy...");
    std::this_thread::sleep_for(350ms);
  }  // the handle stops the spinner when it goes away
  const std::string after = world.out();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(world.out(), after);

  const auto lines = framesOf(after);
  ASSERT_GE(lines.size(), 2u) << after;
  ASSERT_LE(lines.size(), 12u) << after;  // about one frame per 100 ms, not a busy loop
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "  " + kFrames[i % kFrames.size()] + " Đang redeploy...");
  }
}

TEST(Spinner, StopDoesNotWaitOutTheSleep) {
  // A stop while the thread sleeps wakes it; the best of a few tries keeps this steady
  // on a loaded machine.
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    TerminalWorld world;
    Spinner spinner = startSpinner(world.ctx, "x");
    std::this_thread::sleep_for(5ms);
    const auto begin = std::chrono::steady_clock::now();
    spinner.stop();
    best = std::min(best, std::chrono::steady_clock::now() - begin);
  }
  EXPECT_LT(best, 50ms);
}

TEST(Spinner, MovedHandleStillStopsTheSpinner) {
  TerminalWorld world;
  Spinner first = startSpinner(world.ctx, "a");
  Spinner second = std::move(first);
  EXPECT_FALSE(first.running());  // NOLINT(bugprone-use-after-move): the moved-from handle is empty
  EXPECT_TRUE(second.running());
  first.stop();  // harmless on an empty handle
  second.stop();
  const std::string after = world.out();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(world.out(), after);
}

TEST(ClearLine, PrintsCarriageReturnSixtyTwoBlanksCarriageReturn) {
  TerminalWorld world;
  clearLine(world.ctx);
  EXPECT_EQ(world.out(), "\r" + std::string(62, ' ') + "\r");
}

// In a log or a pipe a spinner is only noise: no frame, no carriage return, no thread.
TEST(Spinner, PrintsNothingWhenStandardOutputIsNoTerminal) {
  testing::FakeWorld world;
  {
    Spinner spinner = startSpinner(world.ctx, "Đang deploy...");
    EXPECT_FALSE(spinner.running());
    std::this_thread::sleep_for(150ms);
  }
  clearLine(world.ctx);
  EXPECT_EQ(world.out(), "");
}

}  // namespace
}  // namespace kest
