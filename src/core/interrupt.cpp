#include "core/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace kest::interrupt {
namespace {

// A signal handler can reach nothing but these: lock-free atomics and a pipe made once for the
// process's life (never closed, so the handler never writes to a reused descriptor).
std::atomic<bool> pendingFlag{false};
std::atomic<int> writeFd{-1};
std::atomic<int> readFd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::mutex scopeMutex;      // scopes opening and closing
std::atomic<int> depth{0};  // changed under scopeMutex, read anywhere
struct sigaction previous {};

void wake() {
  int fd = writeFd.load();
  if (fd >= 0) {
    [[maybe_unused]] auto n = ::write(fd, "i", 1);  // a full pipe already wakes its reader
  }
}

void onInterrupt(int) {
  int saved = errno;
  pendingFlag.store(true);
  wake();
  errno = saved;
}

void makePipe() {
  if (readFd.load() >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd.store(fds[0]);
  writeFd.store(fds[1]);
}

void drain() {
  int fd = readFd.load();
  if (fd < 0) return;
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

Scope::Scope() {
  std::lock_guard lock(scopeMutex);
  if (depth.fetch_add(1) > 0) return;
  makePipe();
  pendingFlag.store(false);
  drain();
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read or poll returns EINTR
  ::sigaction(SIGINT, &action, &previous);
}

Scope::~Scope() {
  std::lock_guard lock(scopeMutex);
  if (depth.fetch_sub(1) > 1) return;
  ::sigaction(SIGINT, &previous, nullptr);
  // Outside every scope nothing is waiting to be stopped: a left-over interrupt must not cut
  // short a later sleep.
  pendingFlag.store(false);
  drain();
}

bool active() { return depth.load() > 0; }

bool pending() { return pendingFlag.load(); }

void clear() {
  pendingFlag.store(false);
  drain();
}

bool takeWakeups() {
  int fd = readFd.load();
  if (fd < 0) return false;
  char buffer[64];
  bool any = false;
  while (::read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

int fd() { return readFd.load(); }

void request() {
  {
    std::lock_guard lock(scopeMutex);
    makePipe();
  }
  pendingFlag.store(true);
  wake();
}

bool waitFor(std::chrono::milliseconds duration) {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + duration;
  while (!pending()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) break;
    pollfd p{fd(), POLLIN, 0};
    // Without a pipe there is nothing to wake on: a plain sleep in slices that see request().
    int ready = ::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0 && errno != EINTR) break;
    // A byte whose interrupt was already cleared (it raced with clear()) must not keep waking us.
    if (ready > 0 && !pending()) takeWakeups();
  }
  return pending();
}

}  // namespace kest::interrupt
