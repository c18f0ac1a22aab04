// Finding the commands an answer proposes, and the rules that judge them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/suggestions.h"
#include "fake_context.h"

namespace kest {
namespace {

using List = std::vector<std::string>;

// Joins whole strings, so the unit may be a multi-byte character: repeat("é", 195) gives 195
// characters in 390 bytes, which std::string(195, c) cannot build. A count of zero or less gives
// an empty string.
std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(ExtractCommands, TableOfAnswers) {
  struct Case {
    const char* what;
    std::string answer;
    // Compared as a list, so order matters as well as content. In the second case the span begins
    // before the block's first line and still comes last: line proposals precede inline spans.
    List expected;
  };
  std::string twelve;
  // Each line carries "$ ", so all twelve qualify on their own. The expected list stops at "echo
  // 10", which shows that the limit keeps the earliest proposals.
  for (int i = 1; i <= 12; ++i) twelve += "$ echo " + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"block with a language word: its commands, not the Dockerfile line nor the span from the fence",
       "Thử:\n```bash\ndocker ps\nFROM node:18\nnpm install\n```\n", List{"docker ps", "npm install"}},
      {"block without a language word: the span between the fences is one more candidate",
       "Thử:\n```\ndocker ps\nFROM node:18\nnpm install\n```\n",
       List{"docker ps", "npm install", "docker ps\nFROM node:18\nnpm install"}},
      {"a line with '=' inside a block is skipped, after \"$ \" it is taken",
       "```\ndocker run -e KEY=VALUE nginx\n```\n$ docker run -e KEY=VALUE nginx\n",
       List{"docker run -e KEY=VALUE nginx"}},
      {"a plain line outside a block is no proposal", "docker ps\n", List{}},
      {"\"$ \" outside a block, blanks around it", "  $   docker ps  \n", List{"docker ps"}},
      {"\"$ \" with an unknown word, or nothing after it", "$ rm -rf build\n$ \n$\n", List{}},
      {"inline spans: known and long enough with two words only",
       "Chạy `docker ps`, không phải `ls`, `rm -rf x`, `kubectl` hay `$ git status`.",
       List{"docker ps", "git status"}},
      {"the same command in a block and inline is taken once",
       "```sh\ndocker ps\n```\nhoặc `docker ps` hoặc\n$ docker ps", List{"docker ps"}},
      {"comments, short lines and unknown words inside a block",
       "```\n# docker ps\n// npm i\nls\npwd\nsudo ls -la\nRUN npm ci\n  git log  \n```",
       List{"pwd", "git log"}},
      {"an unclosed block keeps collecting to the end", "```\ndocker ps\ngit status",
       List{"docker ps", "git status"}},
      {"twelve proposals: the first ten", twelve,
       List{"echo 1", "echo 2", "echo 3", "echo 4", "echo 5", "echo 6", "echo 7", "echo 8", "echo 9",
            "echo 10"}},
      {"spans count characters, not bytes: 4 characters (6 bytes) are too few, 5 are enough",
       "`ls ờ` và `ls ờờ`", List{"ls ờờ"}},
      {"200 two-byte characters make a span (400 bytes)", "`echo " + repeat("é", 195) + "`",
       List{"echo " + repeat("é", 195)}},
      {"a span of 200 characters is taken, 201 is not; a backtick that closes nothing opens the next",
       "`echo " + std::string(195, 'x') + "` `echo " + std::string(196, 'y') + "` `echo done`",
       List{"echo " + std::string(195, 'x'), "echo done"}},
      {"spans do not overlap: the closing backtick of one is not the opening of the next",
       "`echo aaa` echo bbb `echo ccc`", List{"echo aaa", "echo ccc"}},
      {"a span may cross lines", "`git\nlog`", List{"git\nlog"}},
  };
  // EXPECT instead of ASSERT lets the rest of the table run after a mismatch, and the case's text
  // tells which rule broke.
  for (const auto& c : cases) EXPECT_EQ(extractCommands(c.answer), c.expected) << c.what;
}

TEST(ExtractCommands, SurvivesBadInput) {
  std::string noise;
  // Gives a backtick at multiples of 7, the byte 0xff at other multiples of 5 and "a\n" elsewhere;
  // i = 35 fits both and becomes a backtick. Spans thus open and close around bytes that are not
  // valid UTF-8. Only the absence of an exception is checked, not the result.
  for (int i = 0; i < 20000; ++i) noise += (i % 7 == 0) ? "`" : (i % 5 == 0 ? "\xff" : "a\n");
  EXPECT_NO_THROW(extractCommands(noise));
  EXPECT_EQ(extractCommands(""), List{});
  // Invalid bytes inside a span must come back unchanged, neither dropped nor replaced.
  EXPECT_EQ(extractCommands("`echo \xff\xfe\xfd`"), List{"echo \xff\xfe\xfd"});
}

TEST(Suggestions, KnownExecutableAndDangerous) {
  EXPECT_TRUE(isKnownCommand("kest-container"));
  EXPECT_TRUE(isKnownCommand("tree"));
  // The lookup respects case, although "docker" is a known word in the table above.
  EXPECT_FALSE(isKnownCommand("Docker"));
  EXPECT_FALSE(isKnownCommand("sudo"));
  EXPECT_FALSE(isKnownCommand("rm"));

  EXPECT_FALSE(isExecutableCmd("l"));
  // The lower limit differs from that of extractCommands: "ls" may be run, but as a bare line in a
  // block or as an inline span it is not proposed.
  EXPECT_TRUE(isExecutableCmd("ls"));
  // "echo " is 5 bytes, so 495 more make 500, the longest command accepted; the next line has 501.
  EXPECT_TRUE(isExecutableCmd("echo " + std::string(495, 'x')));
  EXPECT_FALSE(isExecutableCmd("echo " + std::string(496, 'x')));
  // A tab ends the first word just as a blank does. Text of blanks alone has no first word and is
  // refused.
  EXPECT_TRUE(isExecutableCmd("git\tstatus"));
  EXPECT_FALSE(isExecutableCmd("   "));

  struct Case {
    const char* cmd;
    bool dangerous;
  };
  // The check ignores case ("RM -RF /") and looks beyond the first word: 'drop table' is found
  // inside a quoted argument of docker. It is also independent of isKnownCommand, since rm is
  // unknown there but still judged here.
  for (const Case& c : std::vector<Case>{{"git push --force", false},
                                         {"echo hi > /dev/sda", true},
                                         {"docker exec db psql -c 'drop table users'", true},
                                         {"rm -rf ./build", true},
                                         {"RM -RF /", true},
                                         {"chmod -R 777 /var", true},
                                         {"echo :(){:|:&};:", true},
                                         {"truncate -s 0 log", true},
                                         {"ls -la", false}}) {
    EXPECT_EQ(isDangerousCmd(c.cmd), c.dangerous) << c.cmd;
  }
}

TEST(Suggestions, PrintsOneOrManyWithTheirHint) {
  testing::FakeWorld one;
  printCommandSuggestions(one.ctx, {"docker ps"});
  EXPECT_EQ(one.out(), "\n  ⚡ Chạy: docker ps\n  Gõ y để chạy · n bỏ qua · tiếp tục hỏi\n");

  testing::FakeWorld many;
  many.ctx.color = true;
  printCommandSuggestions(many.ctx, {"ls", "pwd"});
  // Colours do not nest: the reset after the cyan "y" ends the grey opened at the start of the
  // hint as well, so the words that follow have the default colour. The strings fix this exact
  // byte sequence.
  EXPECT_EQ(
      many.out(),
      "\n  \x1b[33m⚡\x1b[0m Chạy 2 lệnh:\n"
      "    \x1b[33m[1]\x1b[0m \x1b[32mls\x1b[0m\n"
      "    \x1b[33m[2]\x1b[0m \x1b[32mpwd\x1b[0m\n"
      "\x1b[90m  \x1b[36my\x1b[0m chạy tất cả · \x1b[36m/run N\x1b[0m chạy lệnh N · \x1b[36mn\x1b[0m bỏ qua\n"
      "\x1b[0m");
}

TEST(Suggestions, TruncateKeepsHeadAndTailBytes) {
  EXPECT_EQ(truncateOutput("abcdef", 6), "abcdef");
  // Half the limit is kept at each end: 6 gives 3 bytes of head and 3 of tail, and only "d" is
  // lost. The marker does not count towards the limit, so the 7 bytes grow to 25.
  EXPECT_EQ(truncateOutput("abcdefg", 6), "abc\n...(truncated)...\nefg");
  std::string big = std::string(3000, 'h') + std::string(3000, 't');
  std::string cut = truncateOutput(big, 4000);
  EXPECT_EQ(cut, std::string(2000, 'h') + "\n...(truncated)...\n" + std::string(2000, 't'));
}

}  // namespace
}  // namespace kest
