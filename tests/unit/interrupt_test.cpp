// Ctrl-C as a value: the interrupt scope, its pending flag and its wake-up pipe.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/interrupt.h"

namespace kest {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

struct sigaction currentSigint() {
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  return now;
}

TEST(Interrupt, RequestIsPendingUntilCleared) {
  interrupt::Scope scope;
  EXPECT_FALSE(interrupt::pending());
  interrupt::request();
  interrupt::request();
  EXPECT_TRUE(interrupt::pending());
  EXPECT_TRUE(interrupt::pending());  // reading it does not spend it
  interrupt::clear();
  EXPECT_FALSE(interrupt::pending());
  EXPECT_FALSE(interrupt::takeWakeups());  // clear() drained the pipe as well
}

TEST(Interrupt, ARealSigintInsideAScopeIsNotedNotFatal) {
  const auto before = currentSigint();
  {
    interrupt::Scope outer;
    {
      interrupt::Scope inner;
      ASSERT_EQ(::raise(SIGINT), 0);  // without the handler this ends the test program
      EXPECT_TRUE(interrupt::pending());
      EXPECT_TRUE(interrupt::takeWakeups());
      EXPECT_TRUE(interrupt::pending());  // taking the wake-ups leaves the interrupt pending
    }
    // The inner scope's end keeps the handler of the outer one.
    EXPECT_TRUE(interrupt::active());
    interrupt::clear();
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(interrupt::pending());
    // No SA_RESTART: a blocking read is interrupted and sees it.
    EXPECT_EQ(currentSigint().sa_flags & SA_RESTART, 0);
  }
  EXPECT_FALSE(interrupt::active());
  // The handler that was there before is back, and a left-over interrupt is gone.
  EXPECT_EQ(currentSigint().sa_handler, before.sa_handler);
  EXPECT_FALSE(interrupt::pending());
}

TEST(Interrupt, AWaitEndsEarlyAtAnInterrupt) {
  interrupt::Scope scope;
  // Already pending: no wait at all.
  interrupt::request();
  auto start = SteadyClock::now();
  EXPECT_TRUE(interrupt::waitFor(10s));
  EXPECT_LT(SteadyClock::now() - start, 1s);
  interrupt::clear();

  // Arriving during the wait, from a signal sent by another thread.
  start = SteadyClock::now();
  std::thread sender([] {
    std::this_thread::sleep_for(100ms);
    ::kill(::getpid(), SIGINT);
  });
  EXPECT_TRUE(interrupt::waitFor(10s));
  sender.join();
  EXPECT_LT(SteadyClock::now() - start, 5s);
  interrupt::clear();

  // None: the whole wait.
  start = SteadyClock::now();
  EXPECT_FALSE(interrupt::waitFor(150ms));
  EXPECT_GE(SteadyClock::now() - start, 150ms);
}

}  // namespace
}  // namespace kest
