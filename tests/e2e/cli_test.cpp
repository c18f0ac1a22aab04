// The built binary run as a user runs it: exit statuses, the streams, the command words.
#include <gtest/gtest.h>

#include "core/version.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::RunResult;
using testing::TempDir;

const std::string kVersionLine = "kest-container v" + std::string(kVersion) + " (linux/amd64)\n";

class Cli : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
    return testing::runBinary(args, testing::baseEnvironment(home.path()), stdinText, home.path());
  }
  TempDir home;
};

TEST_F(Cli, VersionLine) {
  RunResult r = run({"version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_EQ(r.err, "");
}

TEST_F(Cli, ArgumentRulesEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usageLine;
  };
  for (const Case& c : std::vector<Case>{
           {{"info", "a", "b"},
            "accepts at most 1 arg(s), received 2",
            "  kest-container info [app-name-or-id] [flags]"},
           {{"scale"},
            "accepts between 1 and 2 arg(s), received 0",
            "  kest-container scale [replicas] [app] [flags]"},
           {{"env", "set"},
            "requires at least 1 arg(s), only received 0",
            "  kest-container env set KEY=VALUE [KEY=VALUE...] [flags]"},
       }) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err.rfind("Error: " + c.message + "\nUsage:\n" + c.usageLine + "\n", 0), 0u) << r.err;
    // The message once more, alone on the last line.
    const std::string tail = "\n\n" + c.message + "\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  }
}

TEST_F(Cli, UnknownCommand) {
  RunResult r = run({"foo"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"foo\" for \"kest-container\"\n"
            "Run 'kest-container --help' for usage.\n"
            "unknown command \"foo\" for \"kest-container\"\n");
}

TEST_F(Cli, UnknownFlag) {
  RunResult r = run({"apps", "--foo"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: unknown flag: --foo\nUsage:\n  kest-container apps [flags]\n", 0), 0u)
      << r.err;
}

// A word under a group that names none of its commands is a mistake, not a request for help.
TEST_F(Cli, AGroupRefusesAnUnknownSubcommand) {
  RunResult env = run({"env", "lst"});
  EXPECT_EQ(env.exitCode, 1);
  EXPECT_EQ(env.out, "");
  EXPECT_EQ(
      env.err.rfind(
          "Error: unknown command \"lst\" for \"kest-container env\"\n\nDid you mean this?\n\tlist\n", 0),
      0u)
      << env.err;
  EXPECT_NE(env.err.find("Run 'kest-container env --help' for usage.\n"), std::string::npos) << env.err;
  RunResult domain = run({"domain", "list"});
  EXPECT_EQ(domain.exitCode, 1);
  EXPECT_EQ(domain.out, "");
}

TEST_F(Cli, VersionFlagsPrintTheVersionLine) {
  for (const std::string flag : {"--version", "-v"}) {
    RunResult r = run({flag});
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out, kVersionLine) << flag;
    EXPECT_EQ(r.err, "") << flag;
  }
}

// Output that cannot be written is a failure, said once on standard error.
TEST_F(Cli, AFailedWriteToStandardOutputExitsOne) {
  testing::RunOptions sh;
  sh.program = "sh";
  sh.args = {"-c", "exec '" + std::string(KEST_BINARY) + "' version > /dev/full"};
  sh.env = testing::baseEnvironment(home.path());
  RunResult r = testing::runProgram(sh);
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: write to standard output failed: No space left on device\n");
}

// The exit statuses a script reads, without any service: a missing configuration means no
// token (4); a refused line is 1; an unknown help topic is 1.
TEST_F(Cli, StatusesWithoutAService) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {{"info", "web"}, 4},
           {{"destroy", "web"}, 4},
           {{"help", "nosuch"}, 1},
           {{"scale", "x", "web"}, 1},
           {{"version"}, 0},
       }) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.args[0] << ": " << r.out << r.err;
  }
}

TEST_F(Cli, GroupAloneShowsItsHelp) {
  for (const std::string group : {"env", "domain"}) {
    RunResult r = run({group});
    EXPECT_EQ(r.exitCode, 0) << group;
    EXPECT_EQ(r.err, "") << group;
    EXPECT_NE(r.out.find("Usage:\n  kest-container " + group + " [command]\n"), std::string::npos) << r.out;
  }
  RunResult env = run({"env"});
  EXPECT_EQ(env.out.rfind("Quản lý env vars của container app.\n", 0), 0u);
  EXPECT_NE(env.out.find("  list        Xem env vars\n  set         Set env vars (sẽ redeploy app)\n"
                         "  unset       Xóa env vars\n"),
            std::string::npos);
}

TEST_F(Cli, AliasesSelectTheirCommand) {
  // The help of the selected command names it: shell is terminal's alias, ai is analyze's.
  RunResult shell = run({"shell", "--help"});
  EXPECT_EQ(shell.exitCode, 0);
  EXPECT_EQ(shell.out.rfind("Mở shell vào container\n\nUsage:\n  kest-container terminal [app] [flags]\n", 0),
            0u)
      << shell.out;
  RunResult ai = run({"ai", "--help"});
  EXPECT_EQ(ai.exitCode, 0);
  EXPECT_NE(ai.out.find("Usage:\n  kest-container analyze [flags]\n\nAliases:\n  analyze, ai\n"),
            std::string::npos)
      << ai.out;
}

TEST_F(Cli, OutputFlagAcceptedEverywhere) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-o", "table", "version"}, {"version", "--output", "table"}, {"--output=table", "version"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kVersionLine);
  }
}

// Only the two formats exist; anything else is refused as the parser refuses a line, before
// the command does anything.
TEST_F(Cli, AnUnknownOutputFormatIsRefusedNamingBoth) {
  RunResult r = run({"apps", "-o", "yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind("Error: invalid argument \"yaml\" for \"-o, --output\" flag: must be table or json\n", 0),
      0u)
      << r.err;
}

TEST_F(Cli, RootHelp) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Kest Container CLI - Deploy and manage container apps on Kest Cloud.\n", 0), 0u);
  EXPECT_NE(r.out.find("\nUse \"kest-container [command] --help\" for more information about a command.\n"),
            std::string::npos);
}

TEST_F(Cli, BashCompletionFromTheBinary) {
  RunResult script = run({"completion", "bash"});
  ASSERT_EQ(script.exitCode, 0);
  std::string file = home.write("kest.bash", script.out);
  testing::RunOptions bash;
  bash.program = "bash";
  bash.env = testing::baseEnvironment(home.path());
  bash.args = {
      "--norc", "--noprofile", "-c",
      "source '" + file +
          "'\n"
          "COMP_WORDS=(kest-container en); COMP_CWORD=1; _kest_container; echo \"${COMPREPLY[*]}\"\n"
          "COMP_WORDS=(kest-container env ''); COMP_CWORD=2; _kest_container; echo \"${COMPREPLY[*]}\"\n"
          "COMP_WORDS=(kest-container deploy --pl); COMP_CWORD=2; _kest_container; "
          "echo \"${COMPREPLY[*]}\"\n"};
  RunResult r = testing::runProgram(bash);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "env\nlist set unset\n--plan\n");
}

// The runner other end-to-end tests rely on.
using RunProgram = Cli;

TEST_F(RunProgram, PassesInputDirectoryAndExactEnvironment) {
  testing::RunOptions sh;
  sh.program = "sh";
  sh.args = {"-c", "cat; pwd; echo \"[$HOME] [$KEST_TOKEN]\"; echo oops >&2; exit 3"};
  sh.env = testing::baseEnvironment(home.path());
  sh.stdinText = "line one\nline two\n";
  sh.cwd = home.path();
  RunResult r = testing::runProgram(sh);
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "line one\nline two\n" + home.path() + "\n[" + home.path() + "] []\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST_F(RunProgram, MovesLargeInputAndOutputWithoutDeadlock) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "0123456789abcdef\n";
  testing::RunOptions cat;
  cat.program = "cat";
  cat.env = testing::baseEnvironment(home.path());
  cat.stdinText = big;
  cat.timeout = std::chrono::seconds(20);
  RunResult r = testing::runProgram(cat);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_TRUE(r.out == big);
}

TEST_F(RunProgram, ReportsAProgramThatCannotStart) {
  testing::RunOptions missing;
  missing.program = home.file("no-such-program");
  missing.env = testing::baseEnvironment(home.path());
  RunResult r = testing::runProgram(missing);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.err.find("no-such-program"), std::string::npos) << r.err;
}

TEST_F(RunProgram, TimeoutKillsAProgramThatNeverEnds) {
  testing::RunOptions sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"30"};
  sleeper.env = testing::baseEnvironment(home.path());
  sleeper.timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  RunResult r = testing::runProgram(sleeper);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 128 + 9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kest
