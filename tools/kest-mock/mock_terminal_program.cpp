#include "mock_terminal_program.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

#include "util/fd.h"

namespace kest::mock {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && hexDigit(text[i + 1]) >= 0 &&
        hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// Arguments and environment prepared before fork: the child only calls async-signal-safe
// functions in a process that runs other threads.
struct Exec {
  std::vector<std::string> store;
  std::vector<char*> argv;
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  std::string cwd;

  Exec(std::vector<std::string> args, const SessionLaunch& launch)
      : store(std::move(args)), envStore(launch.environment), cwd(launch.cwd) {
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

}  // namespace

std::string safeTerm(const std::string& term) {
  if (term.empty() || term.size() > 64) return "xterm";
  for (char c : term) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '+' || c == '.' || c == '_';
    if (!ok) return "xterm";
  }
  return term;
}

std::string appIdOf(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/container-apps/";
  constexpr std::string_view kSuffix = "/terminal/ws";
  if (!path.starts_with(kPrefix) || !path.ends_with(kSuffix)) return {};
  std::string_view id = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  if (id.empty() || id.find('/') != std::string_view::npos) return {};
  return std::string(id);
}

std::map<std::string, std::string> queryOf(std::string_view query) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    size_t eq = pair.find('=');
    std::string key = percentDecoded(pair.substr(0, eq));
    if (!values.count(key))
      values[key] = eq == std::string_view::npos ? "" : percentDecoded(pair.substr(eq + 1));
    start = amp + 1;
  }
  return values;
}

Child startShell(const SessionLaunch& launch, winsize size) {
  Child child;
  if (launch.shell.empty()) return child;
  Exec exec(launch.shell, launch);
  child.pty = true;
  child.pid = ::forkpty(&child.output, nullptr, nullptr, &size);
  if (child.pid == 0) {
    if (::chdir(exec.cwd.c_str()) != 0) ::_exit(127);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  if (child.pid < 0) child.output = -1;
  return child;
}

Child startCommand(const SessionLaunch& launch, const std::string& command) {
  Child child;
  if (launch.command.empty()) return child;
  std::vector<std::string> args = launch.command;
  args.push_back(command);
  Exec exec(std::move(args), launch);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return child;
  Fd output(pipeFds[0]);
  const Fd childOutput(pipeFds[1]);
  const Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  child.pid = ::fork();
  if (child.pid == 0) {
    // The child ends in exec or _exit: no destructor runs here, the descriptors close on exec.
    ::setpgid(0, 0);
    if (!devNull || ::dup2(devNull.get(), 0) < 0 || ::dup2(childOutput.get(), 1) < 0 ||
        ::dup2(childOutput.get(), 2) < 0)
      ::_exit(127);
    if (::chdir(exec.cwd.c_str()) != 0) ::_exit(127);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  if (child.pid < 0) return child;
  ::setpgid(child.pid, child.pid);  // also here, so a kill right after fork reaches the group
  child.output = output.release();
  return child;
}

}  // namespace kest::mock
