/*
 * Checks how the .kest.yml project file is written, parsed and guarded. The tests on plain strings
 * run formatKestYml, parseKestYml, parseAppName and isKestYmlValue directly, while the fixture
 * tests send saveKestYml, loadKestYml and detectAppName to a real file in a temporary directory,
 * reached through world.ctx.cwd. Two readers take the name from the same text by different rules,
 * so the parse table states a result for each. Writing and reading meet in a round trip: a value
 * that isKestYmlValue accepts must come back unchanged after formatting and parsing.
 */
#include "project/kest_yml.h"

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

TEST(KestYmlFormatTest, WritesSevenLines) {
  EXPECT_EQ(formatKestYml(KestYml{"web", "starter", "registry.x/web", "v2", 8080, "42"}),
            "# Kest Container config\n"
            "name: web\n"
            "plan: starter\n"
            "image: registry.x/web\n"
            "tag: v2\n"
            "port: 8080\n"
            "app_id: 42\n");
}

TEST(KestYmlParseTest, ReadsLinesTheWayTheProjectFileIsRead) {
  struct Case {
    const char* name;
    std::string content;
    KestYml want;
    std::string detected;  // what detectAppName finds in the same text
  };
  // The two readers part ways on names. For "name: first\nname: second\n" the full parse ends with
  // the last value, while parseAppName stops at the first. An indented name line counts for the
  // full parse only, and an empty first name line leaves parseAppName with nothing although a
  // later line has a name.
  const Case cases[] = {
      {"as written",
       formatKestYml(KestYml{"web", "starter", "img", "v1", 3000, "id-1"}),
       {"web", "starter", "img", "v1", 3000, "id-1"},
       "web"},
      {"crlf", "name: web\r\nport: 80\r\napp_id: a\r\n", {"web", "", "", "", 80, "a"}, "web"},
      {"indented name", "  name: web\nplan: p\n", {"web", "p", "", "", 0, ""}, ""},
      {"two names", "name: first\nname: second\n", {"second", "", "", "", 0, ""}, "first"},
      {"port with comment", "port: 8080 # x\n", {"", "", "", "", 8080, ""}, ""},
      {"signed ports", "port: -5\n", {"", "", "", "", -5, ""}, ""},
      {"plus sign", "port: +7abc\n", {"", "", "", "", 7, ""}, ""},
      {"port not a number keeps the earlier", "port: 90\nport: x90\nport: -\n", {"", "", "", "", 90, ""}, ""},
      {"port overflow keeps the earlier",
       "port: 1\nport: 99999999999999999999\n",
       {"", "", "", "", 1, ""},
       ""},
      {"quotes and hash kept", "name: \"web\" # c\n", {"\"web\" # c", "", "", "", 0, ""}, "\"web\" # c"},
      {"comments, blanks, no colon, unknown keys, case",
       "# name: x\n\n  \t\nnoColon\nNAME: y\nfoo: z\nimage:a:b\n",
       {"", "", "a:b", "", 0, ""},
       ""},
      {"value trimmed of unicode space",
       "name:\u00a0web\u3000\ntag :\tv9 \n",
       {"web", "", "", "v9", 0, ""},
       "web"},
      {"key trimmed", " app_id \t:  77\n", {"", "", "", "", 0, "77"}, ""},
      {"first name line empty", "name:\nname: later\n", {"later", "", "", "", 0, ""}, ""},
      {"no final line feed", "tag: t", {"", "", "", "t", 0, ""}, ""},
      {"empty", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestYml got = parseKestYml(c.content);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.plan, c.want.plan);
    EXPECT_EQ(got.image, c.want.image);
    EXPECT_EQ(got.tag, c.want.tag);
    // A port is the signed number at the start of the value: "8080 # x" gives 8080 and "+7abc"
    // gives 7. A value with no leading number, or one too large, leaves the earlier port standing,
    // and a text without a port line gives 0.
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.appId, c.want.appId);
    EXPECT_EQ(parseAppName(c.content), c.detected);
  }
}

class KestYmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    world.ctx.cwd = dir;
  }
  // Reads in binary mode so that comparisons see the exact bytes on disk.
  std::string read() const {
    std::ifstream in(dir + "/.kest.yml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  unsigned mode() const {
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/.kest.yml").c_str(), &st), 0);
    // The mask drops the file type bits, so the result compares directly with an octal mode such
    // as 0600.
    return st.st_mode & 07777;
  }

  testing::FakeWorld world;
  testing::TempDir scratch;
  std::string dir;
};

TEST_F(KestYmlFileTest, MissingFileReadsAsNothing) {
  EXPECT_FALSE(loadKestYml(world.ctx).has_value());
  EXPECT_EQ(detectAppName(world.ctx), "");
}

TEST_F(KestYmlFileTest, SaveCreates0600AndBothReadersFindTheName) {
  ASSERT_TRUE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", "latest", 8000, "app-9"));
  EXPECT_EQ(mode(), 0600u);
  auto yml = loadKestYml(world.ctx);
  ASSERT_TRUE(yml.has_value());
  EXPECT_EQ(yml->name, "shop");
  EXPECT_EQ(yml->port, 8000);
  EXPECT_EQ(yml->appId, "app-9");
  EXPECT_EQ(detectAppName(world.ctx), "shop");
}

TEST_F(KestYmlFileTest, SaveTruncatesAnExistingFileAndKeepsItsMode) {
  // The 500 bytes are longer than the text saved next, so a write without truncation would leave a
  // tail of x's. The temporary stream closes at the end of the statement, which puts the bytes on
  // disk before the save.
  std::ofstream(dir + "/.kest.yml") << std::string(500, 'x');
  // 0644 differs from the 0600 of a newly created file, so the last check can tell a kept mode
  // from a reset one.
  ASSERT_EQ(::chmod((dir + "/.kest.yml").c_str(), 0644), 0);
  ASSERT_TRUE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  EXPECT_EQ(read(), formatKestYml(KestYml{"a", "b", "c", "d", 1, "e"}));
  EXPECT_EQ(mode(), 0644u);
}

TEST_F(KestYmlFileTest, SaveReportsFailure) {
  world.ctx.cwd = dir + "/missing";
  EXPECT_FALSE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  // A directory named .kest.yml can be neither written nor read.
  world.ctx.cwd = dir;
  fs::create_directory(dir + "/.kest.yml");
  EXPECT_FALSE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  EXPECT_FALSE(loadKestYml(world.ctx).has_value());
  EXPECT_EQ(detectAppName(world.ctx), "");
}

// A value that would not read back as itself is never written: a line break would start a
// line (a key) of its own, and the reader trims white space at both ends.
TEST(KestYmlValueTest, OnlyTextsThatReadBackAsThemselvesAreValues) {
  // White space is judged by position: the spaces inside "registry.x/web:v2 # note" pass, but one
  // at either end fails, Unicode spaces included. Control characters and line separators fail in
  // the middle of a text too.
  const std::pair<std::string, bool> cases[] = {
      {"", true},           {"my-shop", true},   {"registry.x/web:v2 # note", true},
      {"Cửa hàng", true},   {"a\xff b", true},  // a stray byte is kept and read back
      {"a\nb", false},      {"a\rb", false},     {"a\tb", false},
      {"a\x1b[2Jb", false}, {"a\x7f", false},    {"a\u0085b", false},
      {"a\u2028b", false},  {"a\u2029b", false}, {" a", false},
      {"a ", false},        {"a\u00a0", false},  {"\u3000a", false},
  };
  for (const auto& [value, ok] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(isKestYmlValue(value), ok);
    if (ok) {
      // The same value fills all five text fields, so a field that is written or read by a
      // different rule shows up.
      const KestYml back = parseKestYml(formatKestYml(KestYml{value, value, value, value, 1, value}));
      EXPECT_EQ(back.name, value);
      EXPECT_EQ(back.plan, value);
      EXPECT_EQ(back.image, value);
      EXPECT_EQ(back.tag, value);
      EXPECT_EQ(back.appId, value);
      EXPECT_EQ(parseAppName(formatKestYml(KestYml{value, "", "", "", 0, ""})), value);
    }
  }
}

TEST_F(KestYmlFileTest, SaveRefusesAValueWithALineBreakAndKeepsTheOldFile) {
  ASSERT_TRUE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", "latest", 8000, "app-9"));
  const std::string before = read();
  // Written as the name, this would become two lines, "name: x" and "app_id: other", and so bring
  // in a key of its own. Each save below puts it in a different field, because every text field
  // needs the check.
  const std::string bad = "x\napp_id: other";
  EXPECT_FALSE(saveKestYml(world.ctx, bad, "pro", "reg/shop", "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", bad, "reg/shop", "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", bad, "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", bad, 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", "latest", 8000, bad));
  // The refusal has to come before the file is opened for writing, since a truncating open would
  // already have lost the old content.
  EXPECT_EQ(read(), before);
  EXPECT_EQ(loadKestYml(world.ctx)->appId, "app-9");
}

}  // namespace
}  // namespace kest
