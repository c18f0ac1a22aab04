// Times whole processes side by side. Commands come from a spec file, one per line: a label and
// the argv, separated by tabs. Every round runs each command once, in a rotated order, so a
// change of load on a shared machine hits every command alike instead of the one that happened
// to run at that moment. Peak memory is read in separate runs (see peakRssKb). Prints one
// tab-separated line per command:
//   label  median-wall-ms  p25-ms  p75-ms  median-cpu-ms  peak-rss-kb  failed-runs
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  long peakRssKb = 0;
  int failed = 0;
};

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double tvMs(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
}

// Runs the command once with standard input from /dev/null and output discarded. Returns false
// when it could not start or did not exit with status 0.
bool runOnce(Command& cmd, bool record) {
  std::vector<char*> argv;
  for (auto& a : cmd.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const double start = nowMs();
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ++cmd.failed;
    return false;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  const double wall = nowMs() - start;
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) ++cmd.failed;
  if (record) {
    cmd.wallMs.push_back(wall);
    cmd.cpuMs.push_back(tvMs(usage.ru_utime) + tvMs(usage.ru_stime));
  }
  return ok;
}

// The peak resident set of one run, from /proc/PID/status (VmHWM) read while the process is
// held at its exit under ptrace. rusage's ru_maxrss cannot serve: Linux carries the high-water
// mark of the spawning process across exec, so every child would report at least this
// program's own size. -1 when it cannot be measured.
long peakRssKb(Command& cmd) {
  std::vector<char*> argv;
  for (auto& a : cmd.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  long peak = -1;
  int status = 0;
  // The first stop is the exec; from there on only the exit event is of interest.
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int signal = 0;
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
      }
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);  // a real signal: deliver it
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return peak;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

int usage() {
  std::fprintf(stderr, "usage: kest-bench-process [--runs N] [--warmup N] SPEC-FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  int warmup = 3;
  std::string specPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--warmup" && i + 1 < argc) {
      warmup = std::atoi(argv[++i]);
    } else if (specPath.empty() && arg.rfind("--", 0) != 0) {
      specPath = arg;
    } else {
      return usage();
    }
  }
  if (specPath.empty() || runs < 1 || runs > 10000 || warmup < 0 || warmup > 1000) return usage();

  std::vector<Command> commands;
  std::ifstream spec(specPath);
  if (!spec) {
    std::fprintf(stderr, "kest-bench-process: cannot read %s\n", specPath.c_str());
    return 2;
  }
  for (std::string line; std::getline(spec, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto fields = splitTabs(line);
    if (fields.size() < 2) return usage();
    Command cmd;
    cmd.label = fields[0];
    cmd.argv.assign(fields.begin() + 1, fields.end());
    commands.push_back(std::move(cmd));
  }
  if (commands.empty()) return usage();

  for (int round = 0; round < warmup + runs; ++round) {
    const bool record = round >= warmup;
    for (std::size_t k = 0; k < commands.size(); ++k) {
      runOnce(commands[(k + static_cast<std::size_t>(round)) % commands.size()], record);
    }
  }

  for (auto& cmd : commands) {
    for (int i = 0; i < 3; ++i) cmd.peakRssKb = std::max(cmd.peakRssKb, peakRssKb(cmd));
  }

  for (const auto& cmd : commands) {
    std::printf("%s\t%.3f\t%.3f\t%.3f\t%.3f\t%ld\t%d\n", cmd.label.c_str(), quantile(cmd.wallMs, 0.5),
                quantile(cmd.wallMs, 0.25), quantile(cmd.wallMs, 0.75), quantile(cmd.cpuMs, 0.5),
                cmd.peakRssKb, cmd.failed);
  }
  return 0;
}
