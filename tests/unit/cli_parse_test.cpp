// Reading command lines: which command is selected, its words, flag values, or the refusal.
#include <gtest/gtest.h>

#include <set>

#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "core/session.h"
#include "run_command.h"
#include "util/quote.h"

namespace kest {
namespace {

using Kind = ParseResult::Kind;
using Args = std::vector<std::string>;

// A flag's value as the parser left it in the session; "" names the root (the persistent --output).
std::string textFlag(const Session& s, std::string_view path, std::string_view name) {
  // std::get by type converts nothing: asking for the text of a flag that holds an int throws
  // std::bad_variant_access, which fails the test. So a test has to pick textFlag or intFlag by
  // the kind of value the flag is defined with.
  return std::get<std::string>(testing::flagValue(s, path, name));
}
// The counterpart for whole-number flags, such as deploy's port and logs' lines; it throws in the
// same way when the flag holds text.
int intFlag(const Session& s, std::string_view path, std::string_view name) {
  return std::get<int>(testing::flagValue(s, path, name));
}

// One accepted command line and what the parser must return for it. The path is given by the
// command's real name, so an alias row shows the translation: {"ls"} must select "kest-container
// apps".
struct SelectCase {
  // The program's own name is not part of these words; an empty list is the bare program and
  // selects the root command.
  Args args;
  std::string path;  // the selected command's path
  // Run or Help in this table; lines that end in Kind::Error are listed as ErrorCase rows instead.
  Kind kind;
  // What is left once the command words, the flags and the flags' values are taken out, in the
  // order typed: {"logs", "web", "-n", "5"} leaves {"web"}.
  Args words;
};

// The fixture holds no state; it exists so that each row of the table becomes a test of its own
// and one wrong row does not hide the next.
class SelectsCommand : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectsCommand, PathKindAndWords) {
  const SelectCase& c = GetParam();
  // The parser writes flag values into the session, so each row gets a new one and cannot see what
  // another row stored.
  Session session;
  ParseResult r = parseCommandLine(c.args, session);
  // Checked first so that a line refused by mistake shows its message; the EXPECT checks go on, so
  // the same run also tells which command was reached.
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(pathText(r.path), c.path);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.words, c.words);
}

// Some rows show which rule wins. In {"-o", "json", "apps"}, "json" is passed over as the value of
// -o, so "apps" is the command and no words remain. {"info", "a", "b", "--help"} gives Help,
// though the same line without --help is refused for having two words: help comes before the count
// check. {"deploy", "x", "--", "-y"} loses its "--", while the terminal command keeps it as a
// word. {"help", "env", "set"} is a Run of the help command, with the topic left in its words.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectsCommand,
    ::testing::Values(
        SelectCase{{}, "kest-container", Kind::Run, {}},
        SelectCase{{"-o", "json"}, "kest-container", Kind::Run, {}},
        SelectCase{{"apps"}, "kest-container apps", Kind::Run, {}},
        SelectCase{{"ls"}, "kest-container apps", Kind::Run, {}},
        SelectCase{{"list"}, "kest-container apps", Kind::Run, {}},
        SelectCase{{"ai"}, "kest-container analyze", Kind::Run, {}},
        SelectCase{{"ask", "fix", "build"}, "kest-container chat", Kind::Run, {"fix", "build"}},
        SelectCase{{"ai-chat"}, "kest-container chat", Kind::Run, {}},
        SelectCase{{"shell"}, "kest-container terminal", Kind::Run, {}},
        SelectCase{{"ssh", "web"}, "kest-container terminal", Kind::Run, {"web"}},
        SelectCase{{"exec"}, "kest-container terminal", Kind::Run, {}},
        // The words after "--" are a command for the app: the action sees where they start, and
        // the one-app rule counts only the words before them.
        SelectCase{{"exec", "web", "--", "sh", "-c", "echo --x"},
                   "kest-container terminal",
                   Kind::Run,
                   {"web", "--", "sh", "-c", "echo --x"}},
        SelectCase{{"exec", "--", "ls", "-la"}, "kest-container terminal", Kind::Run, {"--", "ls", "-la"}},
        SelectCase{{"deploy", "x", "--", "-y"}, "kest-container deploy", Kind::Run, {"x", "-y"}},
        SelectCase{{"browse"}, "kest-container open", Kind::Run, {}},
        SelectCase{{"change-plan", "web"}, "kest-container upgrade", Kind::Run, {"web"}},
        SelectCase{{"info", "web"}, "kest-container info", Kind::Run, {"web"}},
        // A word after a command is a word, even when it names another command.
        SelectCase{{"info", "apps"}, "kest-container info", Kind::Run, {"apps"}},
        SelectCase{{"deploy", "x", "y"}, "kest-container deploy", Kind::Run, {"x", "y"}},
        SelectCase{{"scale", "3", "web"}, "kest-container scale", Kind::Run, {"3", "web"}},
        SelectCase{{"env", "set", "A=1", "B=2"}, "kest-container env set", Kind::Run, {"A=1", "B=2"}},
        SelectCase{{"env", "list", "web"}, "kest-container env list", Kind::Run, {"web"}},
        SelectCase{{"env", "unset", "A"}, "kest-container env unset", Kind::Run, {"A"}},
        SelectCase{
            {"domain", "add", "x.com", "web"}, "kest-container domain add", Kind::Run, {"x.com", "web"}},
        SelectCase{{"domain", "remove"}, "kest-container domain remove", Kind::Run, {}},
        // A group alone shows its help (an unknown word after it is refused below).
        SelectCase{{"env"}, "kest-container env", Kind::Help, {}},
        SelectCase{{"env", "-o", "json"}, "kest-container env", Kind::Help, {}},
        SelectCase{{"domain"}, "kest-container domain", Kind::Help, {}},
        // Switches take no value: the next word stays a word.
        SelectCase{{"-v"}, "kest-container", Kind::Run, {}},
        SelectCase{{"--version", "-o", "json"}, "kest-container", Kind::Run, {}},
        SelectCase{{"completion"}, "kest-container completion", Kind::Help, {}},
        SelectCase{{"completion", "bash"}, "kest-container completion bash", Kind::Run, {}},
        // Help flags and the help command.
        SelectCase{{"-h"}, "kest-container", Kind::Help, {}},
        SelectCase{{"--help"}, "kest-container", Kind::Help, {}},
        SelectCase{{"-h", "env"}, "kest-container env", Kind::Help, {}},
        SelectCase{{"version", "--help"}, "kest-container version", Kind::Help, {}},
        SelectCase{{"env", "set", "-h"}, "kest-container env set", Kind::Help, {}},
        SelectCase{{"info", "a", "b", "--help"}, "kest-container info", Kind::Help, {"a", "b"}},
        SelectCase{{"help", "env", "set"}, "kest-container help", Kind::Run, {"env", "set"}},
        // Flags anywhere: before the command word too, with their values skipped.
        SelectCase{{"-o", "json", "apps"}, "kest-container apps", Kind::Run, {}},
        SelectCase{{"--output", "json", "env", "list"}, "kest-container env list", Kind::Run, {}},
        SelectCase{{"--token", "x", "login"}, "kest-container login", Kind::Run, {}},
        SelectCase{{"logs", "web", "-n", "5"}, "kest-container logs", Kind::Run, {"web"}},
        // "--" ends the flags; "-" alone is a word.
        SelectCase{{"env", "set", "--", "-A=1"}, "kest-container env set", Kind::Run, {"-A=1"}},
        SelectCase{{"info", "-"}, "kest-container info", Kind::Run, {"-"}}));

// One refused command line with the refusal expected for it.
struct ErrorCase {
  Args args;
  // The whole message, compared exactly: the blank line, the tabs and the final newline of a "Did
  // you mean this?" block are part of it.
  std::string error;
  // Tells an unknown command from other refusals without reading the text. The two can differ:
  // {"completion", "bash", "x"} has a message that starts with "unknown command", yet the flag
  // stays false, because a command was found and "x" is a surplus word after it.
  bool unknownCommand = false;
};

// Two tables feed this fixture. Their first macro arguments, Table and WordsAsTyped, must differ,
// since they are the prefixes that keep the generated test names apart.
class RefusesLine : public ::testing::TestWithParam<ErrorCase> {};

// The path and words of a refused line are not compared, so these rows promise nothing about them.
TEST_P(RefusesLine, WithMessage) {
  const ErrorCase& c = GetParam();
  Session session;
  ParseResult r = parseCommandLine(c.args, session);
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_EQ(r.error, c.error);
  EXPECT_EQ(r.unknownCommand, c.unknownCommand);
}

// The counts follow the words that are left: {"env", "unset", "-o", "json"} has received 0, as
// "json" belongs to -o, and {"exec", "a", "b", "--", "ls"} has received 2, not 3. Suggestions come
// in alphabetical order, and those listed here are at most two edits away: "stat" becomes "start"
// with one letter added and "chat" with two changed. For a group of short flags the message names
// the first unknown letter and then the whole word, as in 'x' in -xyz. A number with good digits
// that does not fit, 99999999999 against a maximum of 2147483647, is "out of range", not "invalid
// syntax".
INSTANTIATE_TEST_SUITE_P(
    Table, RefusesLine,
    ::testing::Values(
        ErrorCase{{"info", "a", "b"}, "accepts at most 1 arg(s), received 2"},
        ErrorCase{{"exec", "a", "b", "--", "ls"}, "accepts at most 1 arg(s), received 2"},
        ErrorCase{{"destroy", "a", "b", "c"}, "accepts at most 1 arg(s), received 3"},
        ErrorCase{{"env", "list", "a", "b"}, "accepts at most 1 arg(s), received 2"},
        ErrorCase{{"scale"}, "accepts between 1 and 2 arg(s), received 0"},
        ErrorCase{{"scale", "1", "2", "3"}, "accepts between 1 and 2 arg(s), received 3"},
        ErrorCase{{"domain", "add"}, "accepts between 1 and 2 arg(s), received 0"},
        ErrorCase{{"env", "set"}, "requires at least 1 arg(s), only received 0"},
        ErrorCase{{"env", "unset", "-o", "json"}, "requires at least 1 arg(s), only received 0"},
        ErrorCase{{"foo"}, "unknown command \"foo\" for \"kest-container\"", true},
        // The unknown word is found before any flag is read.
        ErrorCase{{"foo", "--help"}, "unknown command \"foo\" for \"kest-container\"", true},
        ErrorCase{{"-o", "json", "foo", "apps"}, "unknown command \"foo\" for \"kest-container\"", true},
        ErrorCase{{"deplyo"},
                  "unknown command \"deplyo\" for \"kest-container\"\n\nDid you mean this?\n\tdeploy\n",
                  true},
        ErrorCase{{"stat"},
                  "unknown command \"stat\" for \"kest-container\"\n\nDid you mean "
                  "this?\n\tchat\n\tstart\n\tstatus\n\tstop\n",
                  true},
        // Under a group, a word that names no subcommand is refused the same way.
        ErrorCase{{"env", "foo"}, "unknown command \"foo\" for \"kest-container env\"", true},
        ErrorCase{{"env", "foo", "list"}, "unknown command \"foo\" for \"kest-container env\"", true},
        ErrorCase{{"env", "lst"},
                  "unknown command \"lst\" for \"kest-container env\"\n\nDid you mean this?\n\tlist\n\tset\n",
                  true},
        ErrorCase{{"domain", "list"}, "unknown command \"list\" for \"kest-container domain\"", true},
        ErrorCase{{"-v=maybe"},
                  "invalid argument \"maybe\" for \"-v, --version\" flag: strconv.ParseBool: parsing "
                  "\"maybe\": invalid syntax"},
        ErrorCase{{"completion", "bash", "x"},
                  "unknown command \"x\" for \"kest-container completion bash\""},
        ErrorCase{{"apps", "--foo"}, "unknown flag: --foo"},
        ErrorCase{{"apps", "--foo=bar"}, "unknown flag: --foo"},
        ErrorCase{{"apps", "-x"}, "unknown shorthand flag: 'x' in -x"},
        ErrorCase{{"apps", "-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
        ErrorCase{{"apps", "-hx"}, "unknown shorthand flag: 'x' in -hx"},
        ErrorCase{{"scale", "-1"}, "unknown shorthand flag: '1' in -1"},
        ErrorCase{{"-x"}, "unknown shorthand flag: 'x' in -x"},
        // A flag belongs to its command: --token is login's, not deploy's.
        ErrorCase{{"deploy", "--token", "x"}, "unknown flag: --token"},
        ErrorCase{{"login", "--token"}, "flag needs an argument: --token"},
        ErrorCase{{"login", "-t"}, "flag needs an argument: 't' in -t"},
        ErrorCase{{"-o"}, "flag needs an argument: 'o' in -o"},
        ErrorCase{{"apps", "--output"}, "flag needs an argument: --output"},
        ErrorCase{{"deploy", "-p", "abc"},
                  "invalid argument \"abc\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"abc\": "
                  "invalid syntax"},
        ErrorCase{{"deploy", "--port=8o"},
                  "invalid argument \"8o\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"8o\": "
                  "invalid syntax"},
        ErrorCase{
            {"logs", "--lines", ""},
            "invalid argument \"\" for \"-n, --lines\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
        ErrorCase{{"logs", "-n", "99999999999"},
                  "invalid argument \"99999999999\" for \"-n, --lines\" flag: strconv.ParseInt: parsing "
                  "\"99999999999\": value out of range"},
        ErrorCase{{"version", "--help=maybe"},
                  "invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": "
                  "invalid syntax"}));

// A flag's value is the next word as it stands, "=" and all; and an unknown short flag is
// reported in the word that holds it, not in an earlier word that was a value.
INSTANTIATE_TEST_SUITE_P(
    WordsAsTyped, RefusesLine,
    ::testing::Values(ErrorCase{{"-ojson", "-n"}, "unknown shorthand flag: 'n' in -n"},
                      ErrorCase{{"-hot", "-t"}, "unknown shorthand flag: 't' in -t"},
                      ErrorCase{{"-o", "-1", "-h1"}, "unknown shorthand flag: '1' in -h1"},
                      ErrorCase{{"-o=", "-="}, "unknown shorthand flag: '=' in -="},
                      // -h takes no "=value" in the short form.
                      ErrorCase{{"version", "-h=1"}, "unknown shorthand flag: '=' in -h=1"},
                      ErrorCase{{"apps", "---x"}, "bad flag syntax: ---x"},
                      ErrorCase{{"apps", "--=x"}, "bad flag syntax: --=x"},
                      ErrorCase{{"deploy", "--port", "-t="},
                                "invalid argument \"-t=\" for \"-p, --port\" flag: strconv.ParseInt: parsing "
                                "\"-t=\": invalid syntax"},
                      // Which refusal wins when a line has several.
                      ErrorCase{{"deploy", "-p", "abc", "--foo"}, "unknown flag: --foo"},
                      ErrorCase{{"login", "--foo", "--token"}, "unknown flag: --foo"},
                      ErrorCase{
                          {"logs", "-n", "abc", "--help=maybe"},
                          "invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing "
                          "\"maybe\": invalid syntax"},
                      ErrorCase{{"logs", "-n", "abc", "-o"}, "flag needs an argument: 'o' in -o"}));

// A flag that still needs a value takes the next word without looking at it. In {"deploy",
// "--plan=p", "-t", "-p=0b1"} the plan already has its value after "=", so -t takes "-p=0b1" as
// the tag and no port is read. After -t even "--" is a value and does not end the flags. "-t=" has
// its value already, an empty one, and takes no further word.
TEST(ParseFlags, AValueIsTheWholeNextWord) {
  struct Case {
    Args args;
    std::string path;  // the command whose flag is read
    // The long name, also where the line uses the short letter: values are looked up by
    // definition, not by the way they were typed.
    std::string flag;
    std::string value;
    // Shows that just one word was consumed: in the second row "-o=json" goes to -o and "x" is
    // still a word.
    Args words;
  };
  for (const Case& c : std::vector<Case>{
           {{"-o", "--output="}, "", "output", "--output=", {}},
           {{"apps", "-o", "-o=json", "x"}, "", "output", "-o=json", {"x"}},
           {{"login", "-t", "--token=x"}, "login", "token", "--token=x", {}},
           {{"deploy", "-i", "--plan=p"}, "deploy", "image", "--plan=p", {}},
           {{"deploy", "--plan=p", "-t", "-p=0b1"}, "deploy", "tag", "-p=0b1", {}},
           {{"login", "-t="}, "login", "token", "", {}},
           {{"login", "-t", "--"}, "login", "token", "--", {}},
       }) {
    Session s;
    ParseResult r = parseCommandLine(c.args, s);
    // A loop has no test name per row, so the arguments are printed with each check to tell which
    // row failed.
    EXPECT_EQ(r.kind, Kind::Run) << ::testing::PrintToString(c.args) << ": " << r.error;
    EXPECT_EQ(textFlag(s, c.path, c.flag), c.value) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.words, c.words) << ::testing::PrintToString(c.args);
  }
}

// Help is a switch that can be turned off again, so the result depends on its final value and not
// on whether the flag was seen.
TEST(ParseFlags, HelpForms) {
  struct Case {
    Args args;
    Kind kind;
  };
  // In the third row -h sets help and --help=false clears it, so the command runs; in the fourth
  // the order is reversed and help stays on. In "-hn5" the letter h takes no value, so reading
  // goes on to n, which takes the rest, "5".
  for (const Case& c : std::vector<Case>{
           {{"version", "--help="}, Kind::Help},  // an empty value is --help
           {{"version", "--help=1"}, Kind::Help},
           {{"version", "-h", "--help=false"}, Kind::Run},  // the last one wins
           {{"version", "--help=F", "-h"}, Kind::Help},
           {{"logs", "-hn5"}, Kind::Help},  // -h combined with a flag that takes the rest
       }) {
    Session s;
    ParseResult r = parseCommandLine(c.args, s);
    // An empty error separates a row that picked the wrong kind from one in which the parser did
    // not accept the value at all.
    EXPECT_EQ(r.error, "") << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.kind, c.kind) << ::testing::PrintToString(c.args);
  }
  // The sessions of the loop are gone by now, so the combined form is parsed once more to look at
  // its value.
  Session s;
  ASSERT_EQ(parseCommandLine({"logs", "-hn5"}, s).kind, Kind::Help);
  // A line that ends in Help still stores its other flags; the 5 replaces the default of 100.
  EXPECT_EQ(intFlag(s, "logs", "lines"), 5);
}

// Values are kept per flag definition: -t is deploy's tag here and login's token there.
TEST(ParseFlags, FlagsOfTheSameNameInOtherCommandsStayApart) {
  Session s;
  // The letter n is shared as well: it is deploy's text flag "name" and logs' number flag "lines".
  // "web" would be refused as a number, so this line passes because -n is resolved against the
  // selected command.
  ASSERT_EQ(parseCommandLine({"deploy", "-t", "v2", "-n", "web"}, s).kind, Kind::Run);
  EXPECT_EQ(textFlag(s, "deploy", "tag"), "v2");
  EXPECT_EQ(textFlag(s, "deploy", "name"), "web");
  EXPECT_EQ(textFlag(s, "login", "token"), "");
  // The default of 100 shows that the -n given to deploy did not reach logs.
  EXPECT_EQ(intFlag(s, "logs", "lines"), 100);
}

// One line mixes the ways to attach a value: next word (-i nginx), after "=" (--tag=alpine,
// -n=web) and directly after the letter (-p8080). The "=" after a short letter is dropped, so the
// name is "web" and not "=web".
TEST(ParseFlags, FillsSessionFromEveryForm) {
  Session s;
  ParseResult r = parseCommandLine(
      {"deploy", "-i", "nginx", "--tag=alpine", "-p8080", "--plan", "app-1x", "-n=web", "-o", "json"}, s);
  ASSERT_EQ(r.kind, Kind::Run) << r.error;
  EXPECT_EQ(textFlag(s, "deploy", "image"), "nginx");
  EXPECT_EQ(textFlag(s, "deploy", "tag"), "alpine");
  EXPECT_EQ(intFlag(s, "deploy", "port"), 8080);
  EXPECT_EQ(textFlag(s, "deploy", "plan"), "app-1x");
  EXPECT_EQ(textFlag(s, "deploy", "name"), "web");
  // -o was typed after deploy, but it is a persistent flag of the root, so its value is read from
  // there.
  EXPECT_EQ(textFlag(s, "", "output"), "json");
  // A value that its flag failed to take, such as "nginx", would turn up here as a word.
  EXPECT_TRUE(r.words.empty());
}

// A new session already holds the defaults, and parsing a line without flags must not change them.
TEST(ParseFlags, DefaultsStayWhenFlagsAreAbsent) {
  Session s;
  ASSERT_EQ(parseCommandLine({"deploy"}, s).kind, Kind::Run);
  EXPECT_EQ(textFlag(s, "deploy", "tag"), "latest");
  EXPECT_EQ(intFlag(s, "deploy", "port"), 0);
  EXPECT_EQ(textFlag(s, "", "output"), "table");
  // The same session can take this second line, since the first one set no flag and left nothing
  // behind that could be mistaken for a default.
  ASSERT_EQ(parseCommandLine({"logs"}, s).kind, Kind::Run);
  EXPECT_EQ(intFlag(s, "logs", "lines"), 100);
}

// The different spellings must give the same token. A long flag is split at its first "=" alone,
// so "--token=a=b" gives "a=b". With two occurrences the later one wins, even if one is short and
// the other long.
TEST(ParseFlags, ValueFormsAndLastOccurrenceWins) {
  struct Case {
    Args args;
    std::string token;
  };
  for (const Case& c : std::vector<Case>{
           {{"login", "--token", "abc"}, "abc"},
           {{"login", "--token=abc"}, "abc"},
           {{"login", "-t", "abc"}, "abc"},
           {{"login", "-tabc"}, "abc"},
           {{"login", "-t=abc"}, "abc"},
           {{"login", "--token="}, ""},
           {{"login", "--token=a=b"}, "a=b"},
           {{"login", "-t", "one", "--token", "two"}, "two"},
           // A flag's value is the next word, whatever it looks like.
           {{"login", "--token", "--output"}, "--output"},
           {{"--token", "x", "login"}, "x"},
       }) {
    Session s;
    // The token's default is empty, so without this marker the row "--token=" would pass even if
    // the parser ignored the flag. With it, an empty result proves that an empty value was
    // written.
    testing::setFlag(s, "login", "token", "unset");
    ParseResult r = parseCommandLine(c.args, s);
    EXPECT_EQ(r.kind, Kind::Run) << r.error;
    EXPECT_EQ(textFlag(s, "login", "token"), c.token) << ::testing::PrintToString(c.args);
  }
}

// An int flag takes decimal digits after an optional sign, nothing else: no base prefix, no
// digit separator, no blank.
TEST(ParseFlags, IntegerForms) {
  struct Case {
    std::string text;
    int value;
  };
  for (const Case& c : std::vector<Case>{{"5", 5},
                                         {"-5", -5},
                                         {"+7", 7},
                                         {"017", 17},
                                         {"0", 0},
                                         {"-0", 0},
                                         {"2147483647", 2147483647},
                                         {"-2147483648", -2147483647 - 1}}) {
    Session s;
    ParseResult r = parseCommandLine({"logs", "-n", c.text}, s);
    EXPECT_EQ(r.kind, Kind::Run) << c.text << ": " << r.error;
    EXPECT_EQ(intFlag(s, "logs", "lines"), c.value) << c.text;
  }
  struct Refusal {
    std::string text;
    std::string why;
  };
  for (const Refusal& c : std::vector<Refusal>{{"0x1F", "invalid syntax"},
                                               {"0o17", "invalid syntax"},
                                               {"0b101", "invalid syntax"},
                                               {"1_000", "invalid syntax"},
                                               {"1.5", "invalid syntax"},
                                               {" 1", "invalid syntax"},
                                               {"1 ", "invalid syntax"},
                                               {"1e3", "invalid syntax"},
                                               {"--1", "invalid syntax"},
                                               {"+-1", "invalid syntax"},
                                               {"++1", "invalid syntax"},
                                               {"+", "invalid syntax"},
                                               {"-", "invalid syntax"},
                                               {"99999999999x", "invalid syntax"},
                                               {"2147483648", "value out of range"},
                                               {"-2147483649", "value out of range"},
                                               {"99999999999999999999999", "value out of range"}}) {
    Session s;
    testing::setFlag(s, "logs", "lines", 5);
    ParseResult r = parseCommandLine({"logs", "--lines", c.text}, s);
    EXPECT_EQ(r.kind, Kind::Error) << c.text;
    EXPECT_EQ(r.error, "invalid argument " + goQuote(c.text) +
                           " for \"-n, --lines\" flag: strconv.ParseInt: parsing " + goQuote(c.text) + ": " +
                           c.why);
    EXPECT_EQ(intFlag(s, "logs", "lines"), 5) << c.text;
  }
}

// The tag and the name are good and come before the bad port, so they must be held back until the
// whole line is accepted. That fits the order of refusals in the tables above: with "-p abc --foo"
// the unknown flag is reported, which means that numbers are converted after the line has been
// scanned.
TEST(ParseFlags, RefusedLineLeavesSessionUntouched) {
  Session s;
  ParseResult r = parseCommandLine({"deploy", "-t", "v2", "--name", "web", "-p", "abc"}, s);
  ASSERT_EQ(r.kind, Kind::Error);
  // "latest" is the default; finding "v2" here would mean that a value was stored before the
  // refusal.
  EXPECT_EQ(textFlag(s, "deploy", "tag"), "latest");
  EXPECT_EQ(textFlag(s, "deploy", "name"), "");
}

void collectFlags(const CommandDefinition& command, std::set<const FlagDefinition*>& out) {
  out.insert(command.flags.begin(), command.flags.end());
  out.insert(command.persistentFlags.begin(), command.persistentFlags.end());
  for (const auto& child : command.children) collectFlags(child, out);
}

// A line that names one plain command is read against that command's definition alone; what
// it gives must be what the whole tree gives: the command, the words, the refusal, the flags.
TEST(ParseCommandLine, ACommandReadAloneReadsAsInTheTree) {
  struct Case {
    Args args;
    bool alone;  // read without the tree
  };
  for (const Case& c : std::vector<Case>{
           {{"version"}, true},
           {{"version", "-o", "json"}, true},
           {{"version", "extra", "words"}, true},
           {{"", "version"}, true},
           {{"--output=json", "apps"}, true},  // "=": no switch question
           {{"-h", "info"}, true},
           {{"info", "--help"}, true},
           {{"info", "a", "b"}, true},
           {{"ls", "-o", "yaml"}, true},
           {{"ai"}, true},
           {{"logs", "-n", "5", "web"}, true},
           {{"logs", "-f", "web", "-n", "x"}, true},
           {{"shell", "web", "--", "ls", "-la"}, true},
           {{"terminal", "a", "b", "--", "ls"}, true},
           {{"scale"}, true},
           {{"scale", "2", "web", "x"}, true},
           {{"deploy", "-p", "abc"}, true},
           {{"deploy", "--token", "x"}, true},
           {{"login", "--token", "secret"}, true},
           {{"upgrade", "--plan", "app-1x", "web"}, true},
           {{"destroy", "-y", "web"}, true},
           {{"gen-docs"}, true},
           {{"gen-docs", "--man", "out"}, true},
           {{"help", "env", "set"}, true},
           {{"-o", "json", "apps"}, false},  // is -o a switch? The tree says.
           {{"-v"}, false},
           {{"--yes", "destroy"}, false},
           {{"env", "list"}, false},  // a group
           {{"completion", "bash"}, false},
           {{"domain", "add", "x.com"}, false},
           {{"nope"}, false},
           {{"VERSION"}, false},
           {{"--", "version"}, false},
           {{}, false},
       }) {
    EXPECT_EQ(findCommandAlone(c.args).has_value(), c.alone) << ::testing::PrintToString(c.args);
    Session quick;
    Session tree;
    ParseResult a = parseCommandLine(c.args, quick);
    ParseResult b = parseCommandLine(commandTree(), c.args, tree);
    EXPECT_EQ(a.kind, b.kind) << ::testing::PrintToString(c.args);
    EXPECT_EQ(pathText(a.path), pathText(b.path)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(a.words, b.words) << ::testing::PrintToString(c.args);
    EXPECT_EQ(a.error, b.error) << ::testing::PrintToString(c.args);
    EXPECT_EQ(a.unknownCommand, b.unknownCommand) << ::testing::PrintToString(c.args);
    std::set<const FlagDefinition*> flags;
    collectFlags(commandTree(), flags);
    for (const FlagDefinition* flag : flags) {
      EXPECT_EQ(quick.flags.given(*flag), tree.flags.given(*flag)) << flag->longName();
      EXPECT_EQ(quick.flags.value(*flag), tree.flags.value(*flag)) << flag->longName();
    }
    // The command read alone is the tree's command: same words, texts and flags.
    const CommandDefinition& selected = *a.path.back();
    const CommandDefinition& inTree = *b.path.back();
    EXPECT_EQ(selected.use, inTree.use);
    EXPECT_EQ(selected.aliases, inTree.aliases);
    EXPECT_EQ(selected.longHelp, inTree.longHelp);
    EXPECT_EQ(selected.flags, inTree.flags);
    EXPECT_EQ(helpText(a.path), helpText(b.path)) << ::testing::PrintToString(c.args);
  }
}

// Refusals quote the user's words with goQuote, so a word with control characters or broken bytes
// must still appear as one readable piece.
TEST(GoQuote, EscapesLikeTheMessagesExpect) {
  EXPECT_EQ(goQuote("abc"), "\"abc\"");
  EXPECT_EQ(goQuote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(goQuote("tab\there\n"), "\"tab\\there\\n\"");
  // Control characters without a short escape become \x and two hex digits; the length is given so
  // that exactly these two bytes are quoted.
  EXPECT_EQ(goQuote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  // Valid UTF-8 passes unchanged: "ỗ" is three bytes, and they must not be escaped one by one.
  EXPECT_EQ(goQuote("lỗi"), "\"lỗi\"");
  // The byte 0xff cannot occur in UTF-8, so it is shown as an escaped byte.
  EXPECT_EQ(goQuote("\xff"), "\"\\xff\"");
}

}  // namespace
}  // namespace kest
