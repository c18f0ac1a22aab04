// Runs a program under a pseudo-terminal, as a user at a terminal runs it, for end-to-end
// tests of what only a terminal shows: colours, prompts, input that must not be echoed, lines
// redrawn with "\r".
//
//   PtyOptions o;
//   o.args = {"login"};
//   o.env = baseEnvironment(home.path());
//   o.env["TERM"] = "xterm";
//   o.steps = {
//       {"(mặc định 1): ", "1\n"},                             // wait for the prompt, then answer
//       {"Nhập API Token: ", "secret\n", /*waitForEchoOff=*/true},  // typed while echo is off
//   };
//   PtyResult r = runInPty(o);
//   EXPECT_EQ(r.exitCode, 0);
//   EXPECT_EQ(r.output.find("secret"), std::string::npos);
//
// Standard input, output and error of the child are all the terminal, so `output` holds what
// the screen received: the program's output interleaved with the terminal's echo of the input,
// with every line feed turned into "\r\n" by the terminal (withUnixLineEnds undoes that).
// The child gets exactly the environment given and is the leader of its own session; at the
// timeout, or when a step's text never appears, the whole process group is killed with
// SIGKILL, so a test never hangs.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "run_binary.h"

namespace kest::testing {

// One piece of typed input.
struct PtyStep {
  // Written only after this text has appeared in the output (searched from where the previous
  // step's text was found); empty: written at once.
  std::string waitFor;
  // What is typed. "\x04" at the start of a line is an end of input (Ctrl-D).
  std::string text;
  // Also wait until the program has switched the terminal's echo off (a prompt for a secret
  // is printed just before echo goes off; typing in between would show the secret).
  bool waitForEchoOff = false;
  // Then wait this much longer before typing (for a program that starts something right after
  // printing the text: Ctrl-C meant for a command it runs).
  std::chrono::milliseconds delay{0};
  // Before the text is typed: the terminal's new size (rows, columns), which sends SIGWINCH to
  // the foreground process group as a resized window does; 0: unchanged.
  unsigned short resizeRows = 0;
  unsigned short resizeColumns = 0;
  // Before the text is typed: this signal to the terminal's foreground process group; 0: none.
  int signal = 0;
};

struct PtyOptions {
  std::string program = KEST_BINARY;  // a path, or a name looked up on the given PATH
  std::vector<std::string> args;      // without the program name
  EnvMap env;                         // the child's whole environment
  std::string cwd;                    // empty: the test's working directory
  std::vector<PtyStep> steps;         // typed in order
  unsigned short rows = 24;
  unsigned short columns = 80;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct PtyResult {
  bool started = false;       // false when the program could not be executed (see error)
  bool timedOut = false;      // killed at the timeout, or because a step's text never appeared
  int exitCode = -1;          // exit status, or 128 + signal number when killed by a signal
  std::string output;         // everything the terminal received, echo included
  std::size_t stepsDone = 0;  // steps whose text was written
  std::string error;          // why the run did not complete, when it did not
};

PtyResult runInPty(const PtyOptions& options);

// The text with every "\r\n" turned back into "\n".
std::string withUnixLineEnds(const std::string& text);

}  // namespace kest::testing
