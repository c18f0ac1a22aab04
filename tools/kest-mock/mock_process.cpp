/*
 * Starts child programs through one spawn helper, each leading its own process group and with
 * descriptors limited to standard input, output and error. A bounded run feeds the input text,
 * then gathers both output streams in a poll loop until they end or the time limit or cancel flag
 * cuts the run short, and reaps the child before returning. A streaming run instead hands the pid
 * and the read end of the output pipe to the caller, who keeps them until the matching end call
 * kills and reaps. No state is shared between runs, so threads can run programs side by side.
 */
#include "mock_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <thread>

#include "util/fd.h"

namespace kest::mock {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a wait looks at the cancel flag.
constexpr auto kCancelCheck = 50ms;
// How long output is still read after the group was killed: a process that left the group may
// hold a pipe open.
constexpr auto kDrainAfterKill = 500ms;

// The pointers borrow from `items`, which must outlive the result and stay unchanged. The closing
// null marks the end of the array for posix_spawn.
std::vector<char*> cStrings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

// Fresh signal state for the child: main blocks SIGINT and SIGTERM in every thread and ignores
// SIGPIPE, and a started program would inherit both.
void resetSignals(posix_spawnattr_t& attr) {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child leader of a new group whose id is its own pid, which is what lets
  // killGroup address the group as -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  // Each attribute above takes effect only if its flag is set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Starts argv with the given descriptors as its standard input, output and error (-1: /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in,
            int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[] = {0, 1, 2};
  const int sources[] = {in, out, err};
  // The child performs these actions in the order they were added, so the pipe ends are copied
  // onto 0 to 2 before closefrom closes the originals. The copies made by dup2 lose close-on-exec
  // and survive into the program.
  for (int i = 0; i < 3; ++i) {
    if (sources[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    } else {
      posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Nothing else of the emulator's (listening sockets, terminals of other sessions) goes along.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  resetSignals(attr);
  pid_t pid = -1;
  auto args = cStrings(argv);
  auto env = cStrings(environment);
  // posix_spawn does not search PATH, hence the full path in argv[0]; the empty check must come
  // first because argv[0] is read here.
  if (argv.empty() || ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data()) != 0)
    pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Must run before the child is reaped, while its pid cannot yet belong to another process.
void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// Reads what is there into `into` (up to `limit` kept); false at the end of the stream.
bool readInto(int fd, std::string& into, std::size_t limit) {
  char buffer[8192];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  // Bytes past the limit are still read, then dropped, so the program never blocks on a full pipe.
  // With a limit of 10 and 8 bytes held, a read of 5 keeps 2.
  std::size_t room = limit > into.size() ? limit - into.size() : 0;
  into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  return true;
}

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

std::string ProgramResult::reason() const {
  if (!started) return "cannot start the program";
  if (timedOut) return "no answer in time";
  // Error output is searched first, then standard output; blank lines are skipped, and the exit
  // status is used only when neither has any text.
  for (const std::string* stream : {&err, &out}) {
    size_t start = 0;
    while (start < stream->size()) {
      size_t end = stream->find('\n', start);
      std::string line = trimmed(stream->substr(start, end == std::string::npos ? end : end - start));
      if (line.starts_with("docker: ")) line.erase(0, 8);
      if (!line.empty()) return line.size() > 300 ? line.substr(0, 300) + "…" : line;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "exit status " + std::to_string(exitCode);
}

ProgramResult runProgram(const ProgramRun& run) {
  ProgramResult result;
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return result;
  Fd errRead(errPipe[0]), errWrite(errPipe[1]);
  Fd inRead, inWrite;
  if (!run.stdinText.empty()) {
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return result;
    inRead = Fd(inPipe[0]);
    inWrite = Fd(inPipe[1]);
  }
  pid_t pid = spawn(run.argv, run.environment, inRead ? inRead.get() : -1, outWrite.get(), errWrite.get());
  if (pid < 0) return result;
  result.started = true;
  // The parent must give up its copies of the write ends, or the reads below would never see the
  // end of the output.
  outWrite.close();
  errWrite.close();
  inRead.close();
  if (inWrite) {
    // A password or so: it fits the pipe, so this write does not wait for the program.
    const std::string& text = run.stdinText;
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(inWrite.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A program that exits without reading its input ends the write early; the run goes on and
      // its exit status tells the outcome.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing the pipe is what tells the program its input is complete.
    inWrite.close();
  }

  const auto deadline = Clock::now() + run.timeLimit;
  // Also serves as the mark that the group was killed: once set, the kill is not repeated and the
  // loop only drains what is left.
  std::optional<Clock::time_point> drainUntil;
  bool outOpen = true, errOpen = true;
  int status = 0;
  bool reaped = false;
  while (true) {
    if (!drainUntil && (Clock::now() >= deadline || (run.cancel && run.cancel->load()))) {
      result.timedOut = true;
      killGroup(pid);
      drainUntil = Clock::now() + kDrainAfterKill;
    }
    if (!outOpen && !errOpen) {
      // After a kill the wait may block, as SIGKILL cannot be ignored. Before one it only looks,
      // so a program that closed its output but keeps running still meets the deadline.
      pid_t done = ::waitpid(pid, &status, drainUntil ? 0 : WNOHANG);
      if (done == pid) {
        reaped = true;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      std::this_thread::sleep_for(5ms);  // its output ended before it did
      continue;
    }
    // With the default limit of 5000 ms, a pipe held open elsewhere delays the end to about 5500
    // ms.
    if (drainUntil && Clock::now() >= *drainUntil) break;
    // poll skips negative descriptors, so a stream that has ended no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? outRead.get() : -1, POLLIN, 0}, {errOpen ? errRead.get() : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(kCancelCheck.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
      outOpen = readInto(outRead.get(), result.out, run.outputLimit);
    if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
      errOpen = readInto(errRead.get(), result.err, run.outputLimit);
  }
  // Reached when draining ran out or a call failed; the child is collected here so that no zombie
  // remains.
  if (!reaped) {
    killGroup(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

StreamingProgram startStreaming(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment) {
  StreamingProgram program;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return program;
  Fd read(fds[0]), write(fds[1]);
  program.pid = spawn(argv, environment, -1, write.get(), -1);
  // release() passes ownership of the read end to the caller; after a failed start both fields
  // keep -1.
  if (program.pid > 0) program.output = read.release();
  return program;
}

void endStreaming(StreamingProgram& program) {
  if (program.pid > 0) {
    killGroup(program.pid);
    while (::waitpid(program.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (program.output >= 0) ::close(program.output);
  // Back to -1 for both fields, so a second call does nothing.
  program = {};
}

}  // namespace kest::mock
