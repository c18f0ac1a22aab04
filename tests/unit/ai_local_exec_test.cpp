// Running a proposed command line with the real bash: what is shown and what goes to the AI.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/local_exec.h"
#include "core/system_process_runner.h"
#include "fake_context.h"

namespace kest {
namespace {

std::string rule() {
  std::string r = "  ";
  for (int i = 0; i < 50; ++i) r += "─";
  return r + "\n";
}

// A fake screen with real processes.
struct RealBash {
  testing::FakeWorld world;
  SystemProcessRunner runner;
  Context ctx{world.term, world.env, world.clock, runner};
  std::string out() const { return world.out(); }
};

TEST(ExecuteLocalCommand, SilentSuccessShowsSeparatorsAndOk) {
  RealBash bash;
  EXPECT_EQ(executeLocalCommand(bash.ctx, "true"), "");
  EXPECT_EQ(bash.out(), "\n  ⚡ Chạy: true\n" + rule() + rule() + "  ✓ OK\n");
}

TEST(ExecuteLocalCommand, OutputAndErrorsInTheOrderWrittenStdinEmptyInTheWorkingDirectory) {
  RealBash bash;
  bash.ctx.cwd = "/tmp";
  std::string report =
      executeLocalCommand(bash.ctx, "echo one; echo two >&2; echo; cat; pwd; echo three >&2");
  EXPECT_EQ(report, "one\ntwo\n\n/tmp\nthree\n");
  // The empty line is not shown (60 lines or fewer).
  EXPECT_EQ(bash.out(), "\n  ⚡ Chạy: echo one; echo two >&2; echo; cat; pwd; echo three >&2\n" + rule() +
                            "  one\n  two\n  /tmp\n  three\n" + rule() + "  ✓ OK\n");
}

TEST(ExecuteLocalCommand, SixtyLinesShownWholeSixtyOneCutAroundANote) {
  {
    RealBash bash;
    // 60 lines, the 10th empty: every non-empty line is shown.
    executeLocalCommand(bash.ctx,
                        "for i in $(seq 1 60); do if [ $i = 10 ]; then echo; else echo L$i; fi; done");
    std::string shown;
    for (int i = 1; i <= 60; ++i) {
      if (i != 10) shown += "  L" + std::to_string(i) + "\n";
    }
    EXPECT_NE(bash.out().find(rule() + shown + rule()), std::string::npos) << bash.out();
  }
  {
    RealBash bash;
    // 61 lines, the 10th empty and trailing newlines that do not count.
    std::string report = executeLocalCommand(
        bash.ctx, "for i in $(seq 1 61); do if [ $i = 10 ]; then echo; else echo L$i; fi; done; echo; echo");
    std::string shown;
    for (int i = 1; i <= 25; ++i) shown += i == 10 ? "  \n" : "  L" + std::to_string(i) + "\n";
    shown += "    ... (11 dòng ẩn) ...\n";
    for (int i = 37; i <= 61; ++i) shown += "  L" + std::to_string(i) + "\n";
    EXPECT_NE(bash.out().find(rule() + shown + rule()), std::string::npos) << bash.out();
    // The AI gets everything.
    EXPECT_NE(report.find("L26\nL27\n"), std::string::npos);
    EXPECT_TRUE(report.ends_with("L61\n\n\n"));
  }
}

TEST(ExecuteLocalCommand, ExitStatusAndSignalAreReported) {
  RealBash bash;
  bash.world.ctx.color = false;
  EXPECT_EQ(executeLocalCommand(bash.ctx, "echo bad; exit 3"), "bad\n\n[exit code: 3]");
  EXPECT_TRUE(bash.out().ends_with(rule() + "  ✗ exit code 3\n"));

  RealBash killed;
  EXPECT_EQ(executeLocalCommand(killed.ctx, "echo before; kill -TERM $$"), "before\n\n[exit code: -1]");
  EXPECT_TRUE(killed.out().ends_with("  ✗ exit code -1\n"));

  // An exit status above 128 is a status, not a signal.
  RealBash high;
  EXPECT_EQ(executeLocalCommand(high.ctx, "exit 143"), "\n[exit code: 143]");
}

TEST(ExecuteLocalCommand, ACommandPastItsTimeLimitIsStoppedAndReportedAsAFailure) {
  RealBash bash;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(executeLocalCommand(bash.ctx, "echo begun; sleep 30", std::chrono::seconds(1)),
            "begun\n\n[error: stopped after the 1 s time limit]");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(bash.out().ends_with("  begun\n" + rule() + "  ✗ Quá 1 giây — đã dừng lệnh\n")) << bash.out();
}

TEST(ExecuteLocalCommand, TheTimeLimitOfTheAssistantsCommands) {
  struct Case {
    const char* value;  // nullptr: unset
    std::chrono::milliseconds limit;
  };
  const std::vector<Case> cases = {
      {nullptr, std::chrono::seconds(120)},       {"5", std::chrono::seconds(5)},
      {"600", std::chrono::seconds(600)},         {"0", std::chrono::seconds(120)},
      {"-3", std::chrono::seconds(120)},          {"1.5", std::chrono::seconds(120)},
      {"ten", std::chrono::seconds(120)},         {"", std::chrono::seconds(120)},
      {"99999999999", std::chrono::seconds(120)},
  };
  for (const Case& c : cases) {
    testing::FakeEnvironment env;
    if (c.value != nullptr) env.vars["KEST_AI_COMMAND_TIMEOUT"] = c.value;
    EXPECT_EQ(aiCommandTimeLimit(env), c.limit) << (c.value ? c.value : "unset");
  }
}

TEST(ExecuteLocalCommand, ARedLineWhenBashCannotStart) {
  testing::FakeWorld world;
  world.ctx.color = true;
  world.procs.handler = [](const ProcessSpec& spec) {
    EXPECT_EQ(spec.argv, (std::vector<std::string>{"bash", "-c", "ls -la"}));
    EXPECT_EQ(spec.output, ProcessSpec::Output::Capture);
    EXPECT_EQ(spec.input, ProcessSpec::Input::Null);
    ProcessResult r;
    r.startError = "exec: \"bash\": No such file or directory";
    return r;
  };
  EXPECT_EQ(executeLocalCommand(world.ctx, "ls -la"), "\n[error: exec: \"bash\": No such file or directory]");
  EXPECT_TRUE(world.out().ends_with("  \x1b[31m✗\x1b[0m exec: \"bash\": No such file or directory\n"));
  EXPECT_TRUE(world.out().starts_with("\n  \x1b[36m⚡ Chạy:\x1b[0m \x1b[32mls -la\x1b[0m\n"));
}

}  // namespace
}  // namespace kest
