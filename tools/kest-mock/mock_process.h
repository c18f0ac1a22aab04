// Programs the emulator starts (the docker CLI): an argument list, never a shell, a whole
// environment of its own, and a time limit. kest-container's own runner inherits the tool's
// environment and takes Ctrl-C per run; here several threads start programs at once, with the
// signals blocked that main waits for, each with the variables that name the engine.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace kest::mock {

struct ProgramRun {
  std::vector<std::string> argv;         // argv[0] a full path
  std::vector<std::string> environment;  // NAME=value: all of it
  std::string stdinText;                 // written to standard input, then closed; empty: /dev/null
  std::chrono::milliseconds timeLimit{5000};
  // Set: the program is killed as soon as this becomes true (the emulator is stopping).
  const std::atomic<bool>* cancel = nullptr;
  // Output past this many bytes (per stream) is dropped.
  std::size_t outputLimit = 4 * 1024 * 1024;
};

struct ProgramResult {
  bool started = false;
  bool timedOut = false;  // killed at the time limit (or cancelled)
  int exitCode = -1;      // 128 + signal when a signal ended it
  std::string out;
  std::string err;

  bool ok() const { return started && !timedOut && exitCode == 0; }
  // Why it failed, in one line: the first line of its error output, else what happened.
  std::string reason() const;
};

// Runs the program in a process group of its own and waits for it (at most the time limit;
// then the group is killed with SIGKILL).
ProgramResult runProgram(const ProgramRun& run);

// A program left running whose standard output is read as it comes (a stream of events).
struct StreamingProgram {
  pid_t pid = -1;
  int output = -1;  // read end of its standard output (its error output goes to /dev/null)
};
StreamingProgram startStreaming(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment);
// Kills its group and reaps it; closes the descriptor.
void endStreaming(StreamingProgram& program);

}  // namespace kest::mock
