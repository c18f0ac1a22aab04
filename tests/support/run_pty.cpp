#include "run_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace kest::testing {
namespace {

// The program's path: as given when it holds a slash, else the first match on PATH.
std::string resolveProgram(const std::string& program, const EnvMap& env) {
  // A name without a slash is searched on the child's PATH, because execve does no search of its
  // own.
  if (program.find('/') != std::string::npos) return program;
  auto it = env.find("PATH");
  std::string path = it == env.end() ? "/usr/bin:/bin" : it->second;
  std::size_t start = 0;
  // The <= lets an empty last entry count, and an empty entry means the current directory.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Never negative, which poll would take as no time limit.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// On Linux the master side reports the terminal settings the program made on its side.
bool echoIsOn(int master) {
  termios t{};
  // If the settings can't be read, echo counts as on, so a step waiting for echo off keeps waiting
  // and doesn't type too early.
  if (::tcgetattr(master, &t) != 0) return true;
  return (t.c_lflag & ECHO) != 0;
}

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

PtyResult runInPty(const PtyOptions& options) {
  PtyResult result;
  const std::string program = resolveProgram(options.program, options.env);

  // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int execPipe[2];  // reports a failed chdir or execve to the parent
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe2 failed: ") + std::strerror(errno);
    return result;
  }
  Fd execRead{execPipe[0]}, execWrite{execPipe[1]};

  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.columns;
  Fd master;
  pid_t pid = ::forkpty(&master.fd, nullptr, nullptr, &size);
  if (pid < 0) {
    master.fd = -1;
    result.error = std::string("forkpty failed: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    // forkpty made this process a session leader with the terminal as its standard streams.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
      int e = errno;
      (void)!::write(execPipe[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(execPipe[1], &e, sizeof e);
    ::_exit(127);
  }
  ::fcntl(master.fd, F_SETFD, FD_CLOEXEC);
  execWrite.reset();

  int execErrno = 0;
  if (::read(execRead.fd, &execErrno, sizeof execErrno) == static_cast<ssize_t>(sizeof execErrno)) {
    ::waitpid(pid, nullptr, 0);
    result.error = "cannot run " + program + ": " + std::strerror(execErrno);
    return result;
  }
  result.started = true;
  ::fcntl(master.fd, F_SETFL, ::fcntl(master.fd, F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::size_t searchFrom = 0;                                   // where the next step's text is looked for
  std::string pending;                                          // typed text not yet taken by the terminal
  std::optional<std::chrono::steady_clock::time_point> typeAt;  // the current step's delay
  char buffer[65536];
  for (;;) {
    // Release the next steps whose conditions hold.
    bool waitingForEcho = false;
    bool waitingForDelay = false;
    while (!result.timedOut && pending.empty() && result.stepsDone < options.steps.size()) {
      const PtyStep& step = options.steps[result.stepsDone];
      std::size_t found = 0;
      if (!step.waitFor.empty()) {
        found = result.output.find(step.waitFor, searchFrom);
        if (found == std::string::npos) break;
      }
      if (step.waitForEchoOff && echoIsOn(master.fd)) {
        waitingForEcho = true;
        break;
      }
      if (step.delay.count() > 0) {
        if (!typeAt) typeAt = std::chrono::steady_clock::now() + step.delay;
        if (std::chrono::steady_clock::now() < *typeAt) {
          waitingForDelay = true;
          break;
        }
      }
      typeAt.reset();
      if (!step.waitFor.empty()) searchFrom = found + step.waitFor.size();
      if (step.resizeRows != 0 && step.resizeColumns != 0) {
        winsize next{};
        next.ws_row = step.resizeRows;
        next.ws_col = step.resizeColumns;
        ::ioctl(master.fd, TIOCSWINSZ, &next);
      }
      if (step.signal != 0) {
        pid_t group = ::tcgetpgrp(master.fd);
        ::kill(group > 0 ? -group : -pid, step.signal);
      }
      pending = step.text;
      ++result.stepsDone;
    }
    while (!pending.empty()) {
      ssize_t w = ::write(master.fd, pending.data(), pending.size());
      if (w > 0) {
        pending.erase(0, static_cast<std::size_t>(w));
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) pending.clear();  // the terminal is gone
      break;
    }

    pollfd fds{master.fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    int wait = result.timedOut ? 1000 : remainingMs(deadline);
    // A step that waits for no text (only for its delay) is due without any output arriving.
    const bool nextStepWaitsForNoText =
        result.stepsDone < options.steps.size() && options.steps[result.stepsDone].waitFor.empty();
    if (waitingForEcho || waitingForDelay || nextStepWaitsForNoText) wait = std::min(wait, 10);
    int ready = ::poll(&fds, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (result.timedOut) break;  // killed, and still nothing: give up on the terminal
      if (remainingMs(deadline) > 0) continue;
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      pending.clear();
      continue;
    }
    if (fds.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::read(master.fd, buffer, sizeof buffer);
      if (r > 0) {
        result.output.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // EIO: every holder of the terminal's other side has closed it
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  if (result.stepsDone < options.steps.size()) {
    const PtyStep& step = options.steps[result.stepsDone];
    result.error = "step " + std::to_string(result.stepsDone + 1) + " was never typed (waiting for \"" +
                   step.waitFor + "\"" + (step.waitForEchoOff ? " and echo off" : "") + ")";
  } else if (result.timedOut) {
    result.error = "timed out";
  }
  return result;
}

// Undoes the terminal's habit of sending "\n" as "\r\n". Only a "\r" directly before "\n" is
// dropped: "a\r\nb\rc" becomes "a\nb\rc".
std::string withUnixLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace kest::testing
