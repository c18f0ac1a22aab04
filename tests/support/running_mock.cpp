/*
 * Starts the emulator as a child process whose standard output is a pipe, and takes the address
 * from the first line it prints. The constructor returns once that line has been read, so a
 * non-empty url means the emulator has announced itself.
 */
#include "running_mock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kest::testing {

RunningMock::RunningMock(std::vector<std::string> extraArgs) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {KEST_MOCK_BINARY, "--port", "0"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing is thrown when the spawn fails: -1 makes the read below and a later kill do nothing,
  // and url stays empty.
  if (::posix_spawn(&pid_, KEST_MOCK_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The first line names the address; read it byte by byte, bounded.
  std::string line;
  // The parent's write end is closed by now, so a child that exits without printing ends the read
  // instead of blocking it.
  char c;
  while (pid_ > 0 && line.size() < 200 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  const std::string prefix = "listening on ";
  if (line.rfind(prefix, 0) == 0) url_ = line.substr(prefix.size());
}

RunningMock::~RunningMock() { kill(SIGTERM); }

void RunningMock::kill(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  ::waitpid(pid_, nullptr, 0);
  // The process is reaped and its number may be reused, so a second call, such as the
  // destructor's, must not signal it.
  pid_ = -1;
}

}  // namespace kest::testing
