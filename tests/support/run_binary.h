// Runs a program as a user would (the built kest-container by default) and captures what it
// prints, for end-to-end tests.
//
//   TempDir home;
//   RunResult r = runBinary({"version"}, baseEnvironment(home.path()));
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_THAT(r.out, StartsWith("kest-container v"));
//
// The child gets exactly the environment given (nothing is inherited), standard input from a
// pipe holding `stdinText` (then closed), standard output and error on separate pipes, and its
// own process group: at the timeout the whole group is killed with SIGKILL, so a test never
// hangs on a program that waits for input or a server.
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace kest::testing {

using EnvMap = std::map<std::string, std::string>;

struct RunOptions {
  std::string program = KEST_BINARY;  // a path, or a name looked up on the given PATH
  std::vector<std::string> args;      // without the program name
  EnvMap env;                         // the child's whole environment
  std::string stdinText;              // written to standard input, which is then closed
  std::string cwd;                    // empty: the test's working directory
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // RLIMIT_FSIZE of the child in bytes (negative: unchanged). SIGXFSZ is ignored in the child,
  // so a write past the limit fails with EFBIG, the way a full disk fails a write.
  long long fileSizeLimit = -1;
  // When the test runs as root, the child runs as the unprivileged user nobody (uid and gid
  // 65534), so file modes bind it as they bind a user. No effect otherwise.
  bool unprivileged = false;
};

// The user and group an unprivileged child runs as.
inline constexpr unsigned kNobodyId = 65534;

struct RunResult {
  bool started = false;   // false when the program could not be executed (see err)
  bool timedOut = false;  // killed at the timeout
  int exitCode = -1;      // exit status, or 128 + signal number when killed by a signal
  std::string out;        // standard output
  std::string err;        // standard error
};

RunResult runProgram(const RunOptions& options);

// runProgram of the built kest-container with these arguments and environment.
RunResult runBinary(const std::vector<std::string>& args, const EnvMap& env,
                    const std::string& stdinText = "", const std::string& cwd = "");

// HOME set to `home`, a PATH of the system directories, LANG=C.UTF-8; no colour variables, so
// colour depends only on standard output, which is a pipe (no colour).
EnvMap baseEnvironment(const std::string& home);

}  // namespace kest::testing
