#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/system_process_runner.h"
#include "test_files.h"

namespace kest {
namespace {

ProcessSpec captured(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  return spec;
}

TEST(SystemProcessRunner, CapturesBothStreamsInTheOrderWrittenAndTheExitCode) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"bash", "-c", "echo one; echo two >&2; echo three; exit 7"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.output, "one\ntwo\nthree\n");
}

TEST(SystemProcessRunner, FeedsStandardInputLargerThanAPipe) {
  SystemProcessRunner runner;
  auto spec = captured({"cat"});
  spec.input = ProcessSpec::Input::Text;
  spec.stdinText = std::string(1 << 20, 'x');
  auto r = runner.run(spec);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.size(), spec.stdinText.size());
}

TEST(SystemProcessRunner, ArgumentsAreNotInterpretedByAShell) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"printf", "%s|", "a b", "$(echo no)", ";rm -rf x"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, "a b|$(echo no)|;rm -rf x|");
}

TEST(SystemProcessRunner, ReportsAProgramThatCannotStart) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"no-such-program-kest-test"}));
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.startError.find("no-such-program-kest-test"), std::string::npos);
}

TEST(SystemProcessRunner, SignalDeathMapsAbove128) {
  SystemProcessRunner runner;
  auto r = runner.run(captured({"bash", "-c", "kill -TERM $$"}));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 128 + 15);
}

TEST(SystemProcessRunner, DetachedProgramRunsWithoutLeavingAZombie) {
  SystemProcessRunner runner;
  testing::TempDir dir;
  std::string marker = dir.file("ran");
  std::string error;
  ASSERT_TRUE(runner.startDetached({"touch", marker}, &error)) << error;
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = access(marker.c_str(), F_OK) == 0;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  // The intermediate child was reaped and the grandchild belongs to init: we have no children.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

  EXPECT_FALSE(runner.startDetached({"no-such-program-kest-test"}, &error));
  EXPECT_NE(error.find("no-such-program-kest-test"), std::string::npos);
}

}  // namespace
}  // namespace kest
