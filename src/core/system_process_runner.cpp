#include "core/system_process_runner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/interrupt.h"
#include "core/landlock.h"

extern char** environ;

namespace kest {
namespace {

std::vector<char*> cArgv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

bool isExecutableFile(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The full path of `name` in the directories of `dirs` (a PATH value), or nothing.
std::optional<std::string> lookPathIn(const std::string& name, std::string_view dirs) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int waitFor(pid_t pid, int* signal = nullptr) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (signal != nullptr && WIFSIGNALED(status)) *signal = WTERMSIG(status);
  return exitCodeOf(status);
}

// The time limit and the Ctrl-C of a program running in a process group of its own.
class Watch {
 public:
  using SteadyClock = std::chrono::steady_clock;
  // How long output is still read after the group was killed: a process that left the group
  // may hold the pipe open for ever.
  static constexpr std::chrono::milliseconds kDrain{1000};

  // An interrupt already pending (Ctrl-C pressed while the program was being started, or
  // before, meant for the command that starts it) stops the program at once.
  Watch(pid_t group, std::chrono::milliseconds limit) : group_(group) {
    if (limit.count() > 0) deadline_ = SteadyClock::now() + limit;
    if (interrupt::pending()) {
      interrupt::takeWakeups();
      interrupted_ = true;
      stop(interrupts_++ == 0 ? SIGINT : SIGKILL);
    }
  }

  int interruptFd() const { return interrupt::fd(); }
  // How long poll may sleep before the watch has something to do; -1: until something happens.
  int pollTimeout() const {
    const std::optional<SteadyClock::time_point>& next = killed_ ? drainUntil_ : deadline_;
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  // After poll returned: stops the group when its time is up.
  void checkClock() {
    if (!killed_ && deadline_ && SteadyClock::now() >= *deadline_) {
      timedOut_ = true;
      stop(SIGKILL);
    }
  }
  // After poll found the interrupt pipe readable: SIGINT to the group, SIGKILL at the next.
  // The interrupt stays pending: the command that started the program sees it too.
  void takeInterrupts() {
    if (!interrupt::takeWakeups()) return;
    interrupted_ = true;
    stop(interrupts_++ == 0 ? SIGINT : SIGKILL);
  }
  // The group was killed and its output has had time enough to end.
  bool gaveUp() const { return killed_ && SteadyClock::now() >= *drainUntil_; }
  bool timedOut() const { return timedOut_; }
  bool interrupted() const { return interrupted_; }

 private:
  void stop(int signal) {
    ::kill(-group_, signal);
    ::kill(group_, signal);  // also when the program left its group
    if (signal == SIGKILL && !killed_) {
      killed_ = true;
      drainUntil_ = SteadyClock::now() + kDrain;
    }
  }

  pid_t group_;
  std::optional<SteadyClock::time_point> deadline_;
  std::optional<SteadyClock::time_point> drainUntil_;
  bool killed_ = false;
  bool timedOut_ = false;
  bool interrupted_ = false;
  int interrupts_ = 0;
};

// Feeds the child's standard input and drains its output at the same time, so neither side
// can block the other on a full pipe; with a watch, also keeps its time limit and Ctrl-C.
// Output past `limit` (zero: none) is counted in `dropped`, not kept.
void pump(int inFd, std::string_view input, int outFd, std::string* output, std::size_t limit,
          std::size_t* dropped, Watch* watch) {
  size_t written = 0;
  if (inFd >= 0 && input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  char buf[8192];
  while (inFd >= 0 || outFd >= 0) {
    if (watch != nullptr && watch->gaveUp()) break;
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, inIdx = -1, intIdx = -1;
    if (outFd >= 0) {
      fds[n] = {outFd, POLLIN, 0};
      outIdx = n++;
    }
    if (inFd >= 0) {
      fds[n] = {inFd, POLLOUT, 0};
      inIdx = n++;
    }
    if (watch != nullptr && watch->interruptFd() >= 0) {
      fds[n] = {watch->interruptFd(), POLLIN, 0};
      intIdx = n++;
    }
    int ready = ::poll(fds, static_cast<nfds_t>(n), watch != nullptr ? watch->pollTimeout() : -1);
    if (watch != nullptr) watch->checkClock();
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (intIdx >= 0 && (fds[intIdx].revents & POLLIN)) watch->takeInterrupts();
    if (outIdx >= 0 && (fds[outIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = ::read(outFd, buf, sizeof buf);
      if (r > 0) {
        std::size_t got = static_cast<size_t>(r);
        std::size_t room = limit == 0 ? got : limit - std::min(limit, output->size());
        output->append(buf, std::min(got, room));
        *dropped += got - std::min(got, room);
      } else if (r == 0 || errno != EINTR) {
        ::close(outFd);
        outFd = -1;
      }
    }
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLHUP | POLLERR))) {
      ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      if ((w < 0 && errno != EINTR && errno != EAGAIN) || written >= input.size()) {
        ::close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) ::close(inFd);
  if (outFd >= 0) ::close(outFd);
}

// Waits for a watched child, still keeping its time limit and Ctrl-C (its output may have
// ended before it did).
int waitWatched(pid_t pid, Watch& watch, int* signal) {
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    pollfd p{watch.interruptFd(), POLLIN, 0};
    int timeout = watch.pollTimeout();
    timeout = timeout < 0 ? 50 : std::min(timeout, 50);
    int ready = ::poll(&p, p.fd >= 0 ? 1 : 0, timeout);
    watch.checkClock();
    if (ready > 0 && (p.revents & POLLIN)) watch.takeInterrupts();
  }
  if (signal != nullptr && WIFSIGNALED(status)) *signal = WTERMSIG(status);
  return exitCodeOf(status);
}

// Starts the program with posix_spawn; "" on success, else why it could not start.
std::string startSpawned(const ProcessSpec& spec, int childIn, int childOut, bool watched, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.input == ProcessSpec::Input::Null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else if (childIn >= 0) {
    posix_spawn_file_actions_adddup2(&actions, childIn, 0);
  }
  if (childOut >= 0) {
    posix_spawn_file_actions_adddup2(&actions, childOut, 1);
    posix_spawn_file_actions_adddup2(&actions, childOut, 2);
  } else if (spec.output == ProcessSpec::Output::InheritToStderr) {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  } else if (spec.output == ProcessSpec::Output::Discard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (watched) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  }
  auto args = cArgv(spec.argv);
  int rc = ::posix_spawnp(pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? std::string() : "exec: \"" + spec.argv[0] + "\": " + std::strerror(rc);
}

// The PATH=… of an environment list; empty when it has none.
std::string_view pathOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (std::string_view(entry).starts_with("PATH=")) return std::string_view(entry).substr(5);
  }
  return {};
}

// What the child tells the parent when it cannot exec: the step and its errno.
struct ChildFailure {
  int step = 0;  // 1: the sandbox, 2: the working directory, 3: exec
  int error = 0;
};

[[noreturn]] void failInChild(int report, int step, int error) {
  ChildFailure failure{step, error};
  [[maybe_unused]] auto n = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

// Starts the program with fork and exec inside spec.sandbox: the ruleset, the argument and
// environment lists are made before the fork, so the child makes only async-signal-safe calls
// (dup2, chdir, prctl, the Landlock system calls, execve). The program never runs outside it.
std::string startSandboxed(const ProcessSpec& spec, int childIn, int childOut, bool watched, pid_t* pid) {
  const SandboxPolicy& policy = *spec.sandbox;
  auto program = lookPathIn(spec.argv[0], pathOf(policy.environment));
  if (!program) return "exec: \"" + spec.argv[0] + "\": executable file not found in $PATH";
  auto ruleset = landlock::makeRuleset(policy);
  if (!ruleset) return ruleset.error().message;
  int devNullIn = -1, devNullOut = -1;
  if (spec.input == ProcessSpec::Input::Null) devNullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (spec.output == ProcessSpec::Output::Discard) devNullOut = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto args = cArgv(spec.argv);
  auto envp = cArgv(policy.environment);
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    if (devNullIn >= 0) ::close(devNullIn);
    if (devNullOut >= 0) ::close(devNullOut);
    return std::string("sandbox: ") + std::strerror(err);
  }
  // No signal handler of the tool may run in the child before exec.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t child = ::fork();
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD}) {
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      ::sigaction(sig, &standard, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (watched) ::setpgid(0, 0);
    int in = childIn >= 0 ? childIn : devNullIn;
    if (in >= 0) ::dup2(in, 0);
    if (childOut >= 0) {
      ::dup2(childOut, 1);
      ::dup2(childOut, 2);
    } else if (devNullOut >= 0) {
      ::dup2(devNullOut, 1);
      ::dup2(devNullOut, 2);
    } else if (spec.output == ProcessSpec::Output::InheritToStderr) {
      ::dup2(2, 1);
    }
    if (cwd != nullptr && ::chdir(cwd) != 0) failInChild(report[1], 2, errno);
    // Whatever the tool has open besides the standard streams ends at exec.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (int err = landlock::enter(ruleset->fd()); err != 0) failInChild(report[1], 1, err);
    ::execve(program->c_str(), args.data(), envp.data());
    failInChild(report[1], 3, errno);
  }
  int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (devNullIn >= 0) ::close(devNullIn);
  if (devNullOut >= 0) ::close(devNullOut);
  if (child < 0) {
    ::close(report[0]);
    return std::string("sandbox: fork: ") + std::strerror(forkError);
  }
  ChildFailure failure;
  ssize_t n;
  do {
    n = ::read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof failure)) {
    *pid = child;
    return {};
  }
  waitFor(child);
  if (failure.step == 1) return std::string("sandbox: ") + std::strerror(failure.error);
  if (failure.step == 2) return "chdir " + spec.cwd + ": " + std::strerror(failure.error);
  return "exec: \"" + spec.argv[0] + "\": " + std::strerror(failure.error);
}

}  // namespace

ProcessResult SystemProcessRunner::run(const ProcessSpec& spec) {
  ProcessResult result;
  if (spec.argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  bool ok = true;
  if (spec.input == ProcessSpec::Input::Text) ok = ::pipe2(inPipe, O_CLOEXEC) == 0;
  if (ok && spec.output == ProcessSpec::Output::Capture) ok = ::pipe2(outPipe, O_CLOEXEC) == 0;

  // A watched program gets a process group of its own (stopping it stops its children too) and
  // the default SIGINT, even where the tool was started with it ignored.
  const bool watched = spec.ownProcessGroup || spec.timeLimit.count() > 0;
  // Set up before the start, so a Ctrl-C at once is not lost.
  std::optional<interrupt::Scope> interrupts;
  if (watched) interrupts.emplace();

  pid_t pid = -1;
  std::string startError;
  if (!ok) {
    startError = "exec: \"" + spec.argv[0] + "\": " + std::strerror(errno);
  } else if (spec.sandbox) {
    startError = startSandboxed(spec, inPipe[0], outPipe[1], watched, &pid);
  } else {
    startError = startSpawned(spec, inPipe[0], outPipe[1], watched, &pid);
  }
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);

  if (!startError.empty()) {
    if (inPipe[1] >= 0) ::close(inPipe[1]);
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    result.startError = std::move(startError);
    return result;
  }
  result.started = true;
  // Our end of the input pipe must not block: a full pipe would otherwise stop us draining
  // the child's output while the child waits for us to read it.
  if (inPipe[1] >= 0) ::fcntl(inPipe[1], F_SETFL, ::fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
  // A child that stops reading its input must not kill the tool with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  std::optional<Watch> watch;
  if (watched) watch.emplace(pid, spec.timeLimit);
  pump(inPipe[1], spec.stdinText, outPipe[0], &result.output, spec.outputLimit, &result.outputDropped,
       watch ? &*watch : nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  if (watch) {
    result.exitCode = waitWatched(pid, *watch, &result.signal);
    result.timedOut = watch->timedOut();
    result.interrupted = watch->interrupted();
  } else {
    result.exitCode = waitFor(pid, &result.signal);
  }
  return result;
}

SandboxSupport SystemProcessRunner::sandboxSupport() const { return landlock::support(); }

std::vector<std::string> SystemProcessRunner::inheritedEnvironment() const {
  std::vector<std::string> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) vars.emplace_back(*entry);
  return vars;
}

bool SystemProcessRunner::startDetached(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program given";
    return false;
  }
  auto path = lookPath(argv[0]);
  if (!path) {
    if (error) *error = "exec: \"" + argv[0] + "\": executable file not found in $PATH";
    return false;
  }
  // Double fork: the grandchild is adopted by init, so no zombie is left behind; a pipe closed
  // on exec tells whether the program started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  auto args = cArgv(argv);
  pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execv(path->c_str(), args.data());
      int err = errno;
      [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(report[1]);
  waitFor(child);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    if (error) *error = "exec: \"" + argv[0] + "\": " + std::strerror(err);
    return false;
  }
  return true;
}

std::optional<std::string> SystemProcessRunner::lookPath(const std::string& name) const {
  const char* pathEnv = std::getenv("PATH");
  return lookPathIn(name, pathEnv ? pathEnv : "");
}

}  // namespace kest
