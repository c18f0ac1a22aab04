// The completion scripts, loaded into the real shells and asked for candidates.
#include <gtest/gtest.h>

#include "cli/command_table.h"
#include "cli/completion.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::RunResult;
using testing::TempDir;

// Runs a shell with the environment built for the temporary home, so the user's own settings stay
// out. The time limit keeps a hanging shell from blocking the tests. The result is handed back
// unchecked: callers test `started` and the exit status themselves.
RunResult runShell(const std::string& shell, const std::vector<std::string>& args, const TempDir& home) {
  testing::RunOptions options;
  options.program = shell;
  options.args = args;
  options.env = testing::baseEnvironment(home.path());
  options.timeout = std::chrono::seconds(30);
  return testing::runProgram(options);
}

struct BashCase {
  std::vector<std::string> words;  // COMP_WORDS; the last one is under the cursor
  std::string expected;            // COMPREPLY joined by blanks
};

class BashCompletion : public ::testing::TestWithParam<BashCase> {};

// Writes the words as a bash array literal. The single quotes keep an empty word as an element:
// {"kest-container", "env", ""} becomes ( 'kest-container' 'env' '' ), and that empty last word is
// the one being completed. Words must not contain a single quote themselves.
std::string bashArray(const std::vector<std::string>& words) {
  std::string out = "(";
  for (const auto& w : words) out += " '" + w + "'";
  return out + " )";
}

TEST_P(BashCompletion, OffersCandidates) {
  const BashCase& c = GetParam();
  TempDir dir;
  std::string script = dir.write("kest.bash", bashCompletion(commandTree()));
  // Bash normally fills COMP_WORDS and COMP_CWORD before it calls a completion function; here the
  // program sets them and calls the function directly. COMP_CWORD is the index of the last word,
  // two for a case of three words, so a case needs at least one word.
  std::string program = "source '" + script + "'\nCOMP_WORDS=" + bashArray(c.words) +
                        "\nCOMP_CWORD=" + std::to_string(c.words.size() - 1) +
                        "\n_kest_container\necho \"${COMPREPLY[*]}\"\n";
  // Both options keep start-up files from defining completions or printing anything.
  RunResult r = runShell("bash", {"--norc", "--noprofile", "-c", program}, dir);
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Complaints from bash fail the test too, even where the candidates come out right.
  EXPECT_EQ(r.err, "");
  // `echo` ends the line even when COMPREPLY is empty, so a case without candidates expects a
  // single line break.
  EXPECT_EQ(r.out, c.expected + "\n");
}

// Candidates come in the order the script offers them, not sorted. A separate "=" word appears in
// some cases because bash splits `--output=json` at the sign and hands over three words. After a
// bare "--" the flags are over, so "-" gets nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, BashCompletion,
    ::testing::Values(
        BashCase{{"kest-container", "en"}, "env"}, BashCase{{"kest-container", "env", ""}, "list set unset"},
        BashCase{{"kest-container", "deploy", "--pl"}, "--plan"},
        BashCase{{"kest-container", "st"}, "start stop status"},
        BashCase{{"kest-container", "domain", "r"}, "remove"},
        BashCase{{"kest-container", "completion", ""}, "bash fish zsh"},
        // A flag's value is skipped on the way to the command.
        BashCase{{"kest-container", "-o", "json", "en"}, "env"},
        BashCase{{"kest-container", "--output", "=", "json", "env", "s"}, "set"},
        // Aliases lead to their command, and are offered when no name fits.
        BashCase{{"kest-container", "ls", "--"}, "--help --output"},
        BashCase{{"kest-container", "shell", "-"}, "--help -h --url --command -c --idle-timeout --output -o"},
        BashCase{{"kest-container", "bro"}, "browse"},
        BashCase{{"kest-container", "logs", "-"}, "--help -h --lines -n --follow -f --output -o"},
        // Values of --output; nothing for a free value or a positional word.
        BashCase{{"kest-container", "apps", "--output", ""}, "table json"},
        BashCase{{"kest-container", "apps", "-o", "j"}, "json"},
        BashCase{{"kest-container", "apps", "--output", "=", ""}, "table json"},
        BashCase{{"kest-container", "logs", "-n", ""}, ""},
        BashCase{{"kest-container", "info", "web", ""}, ""},
        BashCase{{"kest-container", "env", "set", "--", "-"}, ""}));

TEST(ZshCompletion, SyntaxAndCandidates) {
  TempDir dir;
  std::string script = dir.write("_kest-container", zshCompletion(commandTree()));
  // With -n zsh parses the script without running it, so a syntax error shows up here and not as
  // odd candidates later.
  RunResult syntax = runShell("zsh", {"-n", script}, dir);
  ASSERT_TRUE(syntax.started) << syntax.err;
  EXPECT_EQ(syntax.exitCode, 0) << syntax.err;

  // Stand-ins for the completion system's functions print what they are given.
  const std::string harness = R"(
compdef() { print -r -- "compdef $*"; }
_describe() { local name=${@[-1]}; local -a items; items=("${(@P)name}"); (( ${#items} )) || return 1;
  local item; for item in $items; do print -r -- "${item%%:*}"; done; }
compadd() { [[ $1 == -a ]] && print -r -- "${(@P)2}"; }
compset() { :; }
source ')" + script + R"('
ask() { words=("$@"); CURRENT=$#; print -r -- "== $*"; _kest_container; }
ask kest-container ''
ask kest-container env ''
ask kest-container ssh -
ask kest-container -o json domain ''
ask kest-container apps --output ''
ask kest-container info web ''
true
)";
  RunResult r = runShell("zsh", {"-f", "-c", harness}, dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Cuts out what one `ask` printed. The marker is "== ", the words and a line break, hence the
  // header's length plus 4. A header for an empty last word ends in a blank. "<missing>" tells a
  // request that did not run from one that ran and offered nothing.
  auto section = [&](const std::string& header) {
    auto start = r.out.find("== " + header + "\n");
    if (start == std::string::npos) return std::string("<missing>");
    start += header.size() + 4;
    auto end = r.out.find("== ", start);
    return r.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  // A reverse search limited to position 0 tests for a prefix: sourcing the script must register
  // the function before the first request.
  EXPECT_EQ(r.out.rfind("compdef _kest_container kest-container\n", 0), 0u) << r.out;
  std::string top = section("kest-container ");
  // The commands keep the table's order, with completion and help after version; the usage text
  // sorts them by name instead.
  EXPECT_NE(top.find("analyze\napps\ninfo\n"), std::string::npos) << top;
  EXPECT_NE(top.find("version\ncompletion\nhelp\n"), std::string::npos) << top;
  EXPECT_EQ(section("kest-container env "), "list\nset\nunset\n");
  EXPECT_EQ(section("kest-container ssh -"),
            "--help\n-h\n--url\n--command\n-c\n--idle-timeout\n--output\n-o\n");
  EXPECT_EQ(section("kest-container -o json domain "), "add\nremove\n");
  EXPECT_EQ(section("kest-container apps --output "), "table json\n");
  EXPECT_EQ(section("kest-container info web "), "");
}

TEST(FishCompletion, SyntaxAndCandidates) {
  TempDir dir;
  std::string script = dir.write("kest-container.fish", fishCompletion(commandTree()));
  RunResult syntax = runShell("fish", {"--no-config", "-n", script}, dir);
  ASSERT_TRUE(syntax.started) << syntax.err;
  EXPECT_EQ(syntax.exitCode, 0) << syntax.err;

  struct Case {
    std::string line;
    std::string expected;  // candidates, one per line, without descriptions
  };
  // The blank at the end of a line matters: "env " asks for the word after env, while "en" asks
  // how to finish that word.
  for (const Case& c : std::vector<Case>{
           {"kest-container en", "env\n"},
           {"kest-container env ", "list\nset\nunset\n"},
           {"kest-container deploy --pl", "--plan\n"},
           {"kest-container -o json domain ", "add\nremove\n"},
           {"kest-container ssh --", "--command\n--help\n--idle-timeout\n--output\n--url\n"},
           {"kest-container apps --output ", "json\ntable\n"},
           {"kest-container info web ", ""},
       }) {
    RunResult r = runShell(
        "fish",
        {"--no-config", "-c",
         "source '" + script + "'; complete -C '" + c.line + "' | string replace -r '\\t.*' '' | sort"},
        dir);
    EXPECT_EQ(r.exitCode, 0) << c.line << ": " << r.err;
    EXPECT_EQ(r.out, c.expected) << c.line;
  }
}

}  // namespace
}  // namespace kest
