// Ctrl-C as a value. While an interrupt::Scope is alive (scopes nest), SIGINT does not end the
// process: a handler notes it and wakes whoever waits on fd(), and the code that runs decides
// what to stop (the shell goes back to its prompt, `logs -f` ends, a watched program gets the
// signal). Outside every scope SIGINT keeps its default: the process ends (status 130).
#pragma once
#include <chrono>

namespace kest::interrupt {

class Scope {
 public:
  // The outermost scope installs the handler (without SA_RESTART, so a blocking read returns
  // EINTR) and forgets an interrupt left over from an earlier scope; the handler that was there
  // before comes back when it ends.
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// Whether a scope is alive.
bool active();
// Whether Ctrl-C (or request()) came since the last clear().
bool pending();
// Forgets the interrupt and drains fd().
void clear();
// Reads what is waiting in fd() and says whether anything was; pending() stays as it is. For a
// waiter that counts Ctrl-Cs (the process runner: SIGINT first, SIGKILL at the next).
bool takeWakeups();
// The read end of the pipe the handler writes one byte to per Ctrl-C (non-blocking); -1 when no
// scope was ever opened.
int fd();
// As if Ctrl-C had been pressed, without a signal (tests, and code that stops a wait itself).
void request();
// Sleeps for `duration`, or less when an interrupt is pending or arrives; returns pending().
bool waitFor(std::chrono::milliseconds duration);

}  // namespace kest::interrupt
