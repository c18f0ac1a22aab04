/*
 * Runs real programs, largely bash one-liners, through SystemProcessRunner and checks what comes
 * back: captured output, exit code, start errors, time limits and interrupts. Most tests start
 * from one spec that captures output and gives no input, then change the field under test. Some
 * act on state of the whole test process, namely descriptors 1 and 2, its children and its SIGINT
 * handling, so that state must be back in place before the next test. The checks on dead processes
 * read /proc and therefore need Linux.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/system_process_runner.h"
#include "test_files.h"

namespace kest {
namespace {

// Null input keeps a program from reading the test's own standard input and waiting there. The
// first word of argv is the program.
ProcessSpec captured(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  return spec;
}

// The order can only be kept if both streams go into one channel; with a pipe for each, "two"
// could land before "one" or after "three".
TEST(SystemProcessRunner, CapturesBothStreamsInTheOrderWrittenAndTheExitCode) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"bash", "-c", "echo one; echo two >&2; echo three; exit 7"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");
}

// The tool's standard output and error are swapped for two files while the program runs, so
// the test sees where each of the program's streams went.
struct InheritedStreams {
  std::string out;
  std::string err;
};

// Descriptors 1 and 2 belong to the whole process, so between the swap and the restore nothing
// here may print or leave early.
InheritedStreams runInheriting(ProcessSpec::Output output) {
  testing::TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  // Text still buffered from earlier output would otherwise be flushed into the files while the
  // descriptors are swapped.
  std::fflush(stdout);
  std::fflush(stderr);
  // These copies are the only way back to the real streams.
  const int savedOut = ::dup(1), savedErr = ::dup(2);
  const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  SystemProcessRunner runner;
  ProcessSpec spec;
  spec.argv = {"bash", "-c", "echo to-out; echo to-err >&2"};
  spec.output = output;
  spec.input = ProcessSpec::Input::Null;
  auto r = runner.run(spec);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  // Descriptors 1 and 2 are independent duplicates by now, so closing these four leaves them open.
  for (int fd : {savedOut, savedErr, outFd, errFd}) ::close(fd);
  // Checked only after the restore, so that a failure message reaches the real output and not the
  // file.
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  return {testing::readFile(outPath), testing::readFile(errPath)};
}

TEST(SystemProcessRunner, OutputPastTheLimitIsCountedNotKept) {
  SystemProcessRunner runner;
  // The program writes 300000 times "a" and then 3 bytes on standard error, 300003 in all. That is
  // more than a Linux pipe holds by default, so the runner has to go on reading past its limit or
  // the program would never finish.
  ProcessSpec spec = captured({"bash", "-c", "head -c 300000 /dev/zero | tr '\\0' a; echo -n end >&2"});
  spec.outputLimit = 1000;
  auto r = runner.run(spec);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, std::string(1000, 'a'));
  // The first 1000 bytes are kept and the other 299003 counted, the "end" from standard error
  // among them.
  EXPECT_EQ(r.outputDropped, 300003u - 1000u);
  spec.outputLimit = 0;  // no limit
  r = runner.run(spec);
  EXPECT_EQ(r.output.size(), 300003u);
  EXPECT_EQ(r.outputDropped, 0u);
}

TEST(SystemProcessRunner, InheritToStderrPutsBothStreamsOnStandardError) {
  // Plain Inherit comes first as the contrast: each stream stays on its own descriptor.
  const InheritedStreams inherited = runInheriting(ProcessSpec::Output::Inherit);
  EXPECT_EQ(inherited.out, "to-out\n");
  EXPECT_EQ(inherited.err, "to-err\n");
  const InheritedStreams toStderr = runInheriting(ProcessSpec::Output::InheritToStderr);
  EXPECT_EQ(toStderr.out, "");
  EXPECT_EQ(toStderr.err, "to-out\nto-err\n");
}

TEST(SystemProcessRunner, FeedsStandardInputLargerThanAPipe) {
  SystemProcessRunner runner;
  auto spec = captured({"cat"});
  spec.input = ProcessSpec::Input::Text;
  // One MiB is far beyond a pipe's default capacity, and cat writes while it reads. A runner that
  // sent all input before reading any output would block for ever, with both pipes full.
  spec.stdinText = std::string(1 << 20, 'x');
  auto r = runner.run(spec);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), spec.stdinText.size());
}

TEST(SystemProcessRunner, ArgumentsAreNotInterpretedByAShell) {
  SystemProcessRunner runner;
  // printf reuses its format for each further argument, so three arguments give three "|". The
  // blank, the $( ) and the semicolon arrive as plain text.
  auto r = runner.run(captured({"printf", "%s|", "a b", "$(echo no)", ";rm -rf x"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, "a b|$(echo no)|;rm -rf x|");
}

TEST(SystemProcessRunner, ReportsAProgramThatCannotStart) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"no-such-program-kest-test"}));
  // A failed start is told apart from a program that ran and failed: started is false and
  // startError names the program.
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.startError.find("no-such-program-kest-test"), std::string::npos);
}

TEST(SystemProcessRunner, SignalDeathMapsAbove128) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"bash", "-c", "kill -TERM $$"}));
  ASSERT_TRUE(r.started);
  // SIGTERM is 15, so the code is 143, the same convention a shell uses.
  EXPECT_EQ(r.exitCode, 128 + 15);
}

// The waitpid check covers every child of the test process, so a child left behind by another test
// would fail it too.
TEST(SystemProcessRunner, DetachedProgramRunsWithoutLeavingAZombie) {
  SystemProcessRunner runner;
  testing::TempDir dir;
  std::string marker = dir.file("ran");
  std::string error;
  ASSERT_TRUE(runner.startDetached({"touch", marker}, &error)) << error;
  bool seen = false;
  // startDetached does not wait for the program, so the marker file is polled for up to about two
  // seconds.
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = access(marker.c_str(), F_OK) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  // The intermediate child was reaped and the grandchild belongs to init: we have no children.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

  // Even for a detached program, a failed start has to find its way back to the caller.
  EXPECT_FALSE(runner.startDetached({"no-such-program-kest-test"}, &error));
  EXPECT_NE(error.find("no-such-program-kest-test"), std::string::npos);
}

// Whether a process is gone: no longer there, or a zombie nobody has reaped yet (its parent
// died and the adopting process may be slow to reap).
bool gone(pid_t pid) {
  // The stat line reads "pid (name) state ...". If it cannot be read, the process counts as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name may itself hold blanks and parentheses, so the last ")" is the one to look for: in
  // "12 (a) b) Z 1" the state stands two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(SystemProcessRunner, ATimeLimitKillsTheProgramAndEverythingItStarted) {
  SystemProcessRunner runner;
  // The background sleep holds the output pipe open: only killing the group ends it.
  auto spec = captured({"bash", "-c", "sleep 30 & echo $!; wait"});
  spec.timeLimit = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  auto r = runner.run(spec);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.interrupted);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  // Well below the 30 seconds of the sleep, which proves the run was cut short and did not wait
  // for the pipe to close by itself.
  EXPECT_LT(took, std::chrono::seconds(10));
  // The output is the pid printed by echo $!. It must be above 0, since atoi gives 0 for text
  // without a number and gone() would then report success for a process that was never there.
  pid_t sleeper = std::atoi(r.output.c_str());
  ASSERT_GT(sleeper, 0) << r.output;
  bool dead = false;
  // The killed process may take a moment to disappear, hence up to 100 looks 20 ms apart.
  for (int i = 0; i < 100 && !dead; ++i) {
    dead = gone(sleeper);
    if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(dead);
}

TEST(SystemProcessRunner, AProgramWithinItsTimeLimitEndsNormally) {
  SystemProcessRunner runner;
  auto spec = captured({"bash", "-c", "echo quick; exit 3"});
  spec.timeLimit = std::chrono::seconds(20);
  auto r = runner.run(spec);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "quick\n");
}

TEST(SystemProcessRunner, CtrlCStopsAProgramInItsOwnGroupAndNotTheTool) {
  SystemProcessRunner runner;
  auto spec = captured({"bash", "-c", "echo waiting; sleep 30; echo never"});
  // The signal below goes to the test process alone, so the program in its own group stops only if
  // the runner passes the interrupt on.
  spec.ownProcessGroup = true;
  // Ctrl-C once the runner listens for it (bounded wait), as the terminal would send it.
  std::thread user([] {
    for (int i = 0; i < 250; ++i) {
      struct sigaction now {};
      ::sigaction(SIGINT, nullptr, &now);
      // While SIGINT still has its default action it would kill the test itself, so the thread
      // waits up to five seconds for a handler to appear.
      if (now.sa_handler != SIG_DFL) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Gives bash time to print "waiting", which the output check relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(::getpid(), SIGINT);
  });
  auto started = std::chrono::steady_clock::now();
  auto r = runner.run(spec);
  user.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(r.interrupted);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.exitCode, 0);
  // "never" is missing, so the shell did not carry on after its sleep was stopped.
  EXPECT_EQ(r.output, "waiting\n");
  // The tool's own Ctrl-C is as it was.
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kest
