// Execute: what reaches standard output and error, and the exit status.
#include <gtest/gtest.h>

#include "cli/execute.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "core/session.h"
#include "core/version.h"
#include "fake_context.h"

namespace kest {
namespace {

// The strings are copies, so a result outlives the world it was taken from.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// A new world and session for each run, so neither output nor flags of one call reach the next.
Ran execute(std::vector<std::string> args) {
  testing::FakeWorld world;
  Session session;
  // This helper hides the command line's own `execute` from plain name lookup; the three-argument
  // one is found through the types of its arguments.
  int status = execute(world.ctx, session, args);
  return {status, world.term.stdoutText, world.term.stderrText};
}

// The parser yields a command path for the words given, and the expected usage is rendered from
// it. These tests thus check where the usage appears; its layout is checked in the help tests.
std::string usageOf(std::vector<std::string> args) {
  Session session;
  return usageText(parseCommandLine(args, session).path);
}

TEST(Execute, BrokenArgumentRulePrintsErrorUsageAndMessageAgain) {
  Ran r = execute({"info", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: accepts at most 1 arg(s), received 2\n" + usageOf({"info"}) + "\n" +
                       "accepts at most 1 arg(s), received 2\n");
}

// An unknown word has no command whose usage could be shown, so a hint takes its place. "deplo" is
// close enough to a name to add a suggestion, which becomes part of the message and is repeated
// with it, blank line included.
TEST(Execute, UnknownCommandHintsAtHelpInsteadOfUsage) {
  Ran r = execute({"foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"foo\" for \"kest-container\"\n"
            "Run 'kest-container --help' for usage.\n"
            "unknown command \"foo\" for \"kest-container\"\n");

  Ran close = execute({"deplo"});
  EXPECT_EQ(close.status, 1);
  EXPECT_EQ(close.err,
            "Error: unknown command \"deplo\" for \"kest-container\"\n"
            "\n"
            "Did you mean this?\n"
            "\tdeploy\n"
            "\n"
            "Run 'kest-container --help' for usage.\n"
            "unknown command \"deplo\" for \"kest-container\"\n"
            "\n"
            "Did you mean this?\n"
            "\tdeploy\n"
            "\n");
}

TEST(Execute, FlagErrorShowsTheCommandsUsage) {
  Ran r = execute({"logs", "-n", "abc"});
  EXPECT_EQ(r.status, 1);
  // The message names both spellings of the flag although just -n was typed, and its ending has
  // the wording of Go's strconv package.
  const std::string message =
      "invalid argument \"abc\" for \"-n, --lines\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax";
  EXPECT_EQ(r.err, "Error: " + message + "\n" + usageOf({"logs"}) + "\n" + message + "\n");
}

// Three ways to ask, one text: the flag, the group without a subcommand, and the help command.
TEST(Execute, HelpGoesToStandardOutputWithStatusZero) {
  Ran flag = execute({"env", "--help"});
  Ran alone = execute({"env"});
  Ran command = execute({"help", "env"});
  EXPECT_EQ(flag.status, 0);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(command.status, 0);
  EXPECT_EQ(flag.err, "");
  EXPECT_EQ(flag.out, alone.out);
  EXPECT_EQ(flag.out, command.out);
  EXPECT_EQ(alone.out.rfind("Quản lý env vars của container app.\n", 0), 0u);

  Ran nested = execute({"help", "env", "set"});
  Session session;
  EXPECT_EQ(nested.out, helpText(parseCommandLine({"env", "set", "-h"}, session).path));
}

TEST(Execute, HelpOfAnUnknownTopicGoesToStandardError) {
  Ran r = execute({"help", "foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Unlike the other errors, this one has no "Error:" prefix and no second copy; the root usage
  // follows it.
  EXPECT_EQ(r.err, "Unknown help topic [`foo`]\n" + usageOf({}));
}

TEST(Execute, VersionLine) {
  Ran r = execute({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Built from the program's own constants, so a new version or platform needs no change here.
  EXPECT_EQ(r.out, "kest-container v" + std::string(kVersion) + " (" + std::string(kBuildOS) + "/" +
                       std::string(kBuildArch) + ")\n");
}

TEST(Execute, CompletionPrintsAScript) {
  Ran r = execute({"completion", "bash"});
  EXPECT_EQ(r.status, 0);
  // Checks the line that registers the function with bash; the script's behaviour is tested with
  // real shells.
  EXPECT_NE(r.out.find("complete -F _kest_container kest-container"), std::string::npos);
}

TEST(Execute, ActionRunsWithItsWordsAndFlags) {
  // The help command is an action that reads its words: a convenient witness that the words
  // after the command reach the action and that flags are not among them.
  Ran r = execute({"help", "-o", "table", "deploy"});
  EXPECT_EQ(r.status, 0);
  // If "table" were left among the words, help would look it up as a topic and fail; reaching
  // deploy's text shows that -o took it as its value.
  EXPECT_EQ(r.out.rfind("Build Docker image", 0), 0u) << r.out;
}

}  // namespace
}  // namespace kest
