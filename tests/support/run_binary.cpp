/*
 * Forks and executes a program with its standard streams on pipes, then feeds its input and
 * collects its output in a single poll loop until both output pipes close. A fourth pipe tells a
 * failed start from a running program: it carries an errno, or closes by itself when execve
 * succeeds. The parent must close its copies of the child's pipe ends before it reads, or it would
 * not see end of file. After the loop the child is reaped and its status turned into an exit code.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kest::testing {
namespace {

// Owns both ends and closes whatever is still open on every return path. A closed end is -1, which
// the poll loop uses to leave it out. O_CLOEXEC keeps the originals out of the new program; the
// copies dup2 makes on 0, 1 and 2 don't carry that flag.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void closeWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
};

// The program's path: as given when it holds a slash, else the first match on PATH.
std::string resolveProgram(const std::string& program, const EnvMap& env) {
  if (program.find('/') != std::string::npos) return program;
  // Searches the PATH of the child's environment, not the test's own, since execve itself does no
  // search.
  auto it = env.find("PATH");
  std::string path = it == env.end() ? "/usr/bin:/bin" : it->second;
  std::size_t start = 0;
  // With <= an empty last entry is looked at too. "/a::/b" tries /a, then the current directory
  // for the empty entry, then /b.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // Not found: the bare name goes on to execve, whose errno then becomes the message.
  return program;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Clamped at 0 because a negative timeout would make poll wait without limit.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

RunResult runProgram(const RunOptions& options) {
  RunResult result;
  const std::string program = resolveProgram(options.program, options.env);

  // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers are taken only once argStore is complete, since growing the vector could move the
  // strings; the same goes for envStore below.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : options.env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe in, out, err, exec;  // exec: reports a failed execve to the parent
  pid_t pid = ::fork();
  if (pid < 0) {
    result.err = std::string("fork failed: ") + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // An ignored signal stays ignored across execve, and this process ignores SIGPIPE after its
    // first run, so the child gets the default back.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    ::dup2(in.fds[0], 0);
    ::dup2(out.fds[1], 1);
    ::dup2(err.fds[1], 2);
    if (options.fileSizeLimit >= 0) {
      // Being ignored survives execve, so the setting reaches the program itself.
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &ign, nullptr);
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Groups go first and the user id last, because after setuid the process no longer has the
    // right to change its groups.
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) {
      int e = errno;
      (void)!::write(exec.fds[1], &e, sizeof e);
      ::_exit(127);
    }
    // Runs after the change of user, so an unprivileged child needs access to this directory as
    // nobody.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
      int e = errno;
      (void)!::write(exec.fds[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    int e = errno;
    (void)!::write(exec.fds[1], &e, sizeof e);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  // Without this the read below would wait forever after a successful execve, because the parent
  // itself would still hold the write end open.
  exec.closeWrite();

  int execErrno = 0;
  // Blocks until the child has either executed the program (end of file, 0 bytes) or written a
  // whole errno.
  if (::read(exec.fds[0], &execErrno, sizeof execErrno) == static_cast<ssize_t>(sizeof execErrno)) {
    ::waitpid(pid, nullptr, 0);
    result.err = "cannot run " + program + ": " + std::strerror(execErrno);
    return result;
  }
  result.started = true;

  // A child that exits without reading its input must not kill the test with SIGPIPE.
  static const bool sigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipeIgnored;

  // With blocking pipes, a large input could stall the parent in write while the child is stalled
  // writing output that nobody reads.
  setNonBlocking(in.fds[1]);
  setNonBlocking(out.fds[0]);
  setNonBlocking(err.fds[0]);
  std::size_t written = 0;
  // Closed at once, so a program that reads its input sees end of file.
  if (options.stdinText.empty()) in.closeWrite();

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[65536];
  // Ends when both outputs are closed, not when the child exits: a descendant that inherited them
  // keeps the loop going.
  while (out.fds[0] >= 0 || err.fds[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out.fds[0] >= 0) fds[n++] = {out.fds[0], POLLIN, 0};
    if (err.fds[0] >= 0) fds[n++] = {err.fds[0], POLLIN, 0};
    if (in.fds[1] >= 0) fds[n++] = {in.fds[1], POLLOUT, 0};
    // After the kill, up to one second per poll remains to collect output still in the pipes.
    int wait = result.timedOut ? 1000 : remainingMs(deadline);
    int ready = ::poll(fds, n, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (result.timedOut) break;  // killed, and still nothing: give up on the pipes
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      in.closeWrite();
      continue;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fds[1]) {
        ssize_t w =
            ::write(in.fds[1], options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Counting everything as written makes the next line close the pipe.
        if (w < 0 && errno != EAGAIN) written = options.stdinText.size();  // the child closed its input
        if (written >= options.stdinText.size()) in.closeWrite();
        continue;
      }
      // Output is polled ahead of errors. If it is closed earlier in this pass its descriptor
      // becomes -1, so the error pipe still compares correctly.
      Pipe& p = fds[i].fd == out.fds[0] ? out : err;
      std::string& sink = fds[i].fd == out.fds[0] ? result.out : result.err;
      ssize_t r = ::read(p.fds[0], buffer, sizeof buffer);
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        // End of file or a real error; EAGAIN leaves the pipe open for the next poll.
        p.closeRead();
      }
    }
  }
  in.closeWrite();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // A child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
  return result;
}

RunResult runBinary(const std::vector<std::string>& args, const EnvMap& env, const std::string& stdinText,
                    const std::string& cwd) {
  RunOptions options;
  options.args = args;
  options.env = env;
  options.stdinText = stdinText;
  options.cwd = cwd;
  return runProgram(options);
}

EnvMap baseEnvironment(const std::string& home) {
  return {{"HOME", home}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

}  // namespace kest::testing
