/*
 * Checks how the .kest.yml project file is written, parsed, saved and loaded, and which values may
 * go into it. The text tests work on strings alone: what formatKestYml writes, parseKestYml must
 * read back. The file tests go through a fake context whose cwd is a temporary directory, which
 * has to be set before the first save or load. Two readers look at the same text and differ on
 * purpose: the full parser takes the last name line, indented or not, while the app name lookup
 * stops at the first one that is not indented. The last tests cover links and special files in the
 * file's place.
 */
#include "project/kest_yml.h"

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_context.h"
#include "project/env_file.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// The initialiser follows the field order name, plan, image, tag, port, appId, which is also the
// order of the lines under the heading comment.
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
  // One text and what both readers make of it. The fields of want follow the order of KestYml,
  // with 0 for a port that was not set.
  struct Case {
    const char* name;
    std::string content;
    KestYml want;
    std::string detected;  // what detectAppName finds in the same text
  };
  // A port is read as the whole number at the start of the value: "8080 # x" gives 8080 and
  // "+7abc" gives 7. A value without leading digits, or one too large, leaves the earlier port in
  // place. A line splits at its first colon, so "image:a:b" gives "a:b". An empty first name line
  // ends the app name lookup with nothing, although the parser goes on to "later".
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
  // Fields are compared one by one, so that a failure names the field as well as the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestYml got = parseKestYml(c.content);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.plan, c.want.plan);
    EXPECT_EQ(got.image, c.want.image);
    EXPECT_EQ(got.tag, c.want.tag);
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.appId, c.want.appId);
    EXPECT_EQ(parseAppName(c.content), c.detected);
  }
}

// Each test gets its own empty directory as the current one, so a .kest.yml exists only if the
// test made it.
class KestYmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    world.ctx.cwd = dir;
  }
  // Opened as binary to compare the exact bytes. A file that cannot be opened gives an empty text.
  std::string read() const {
    std::ifstream in(dir + "/.kest.yml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The mask keeps the permission bits and drops the file type, so the result compares directly
  // with a value such as 0600. If stat fails, the check reports it and the zeroed struct gives 0.
  unsigned mode() const {
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/.kest.yml").c_str(), &st), 0);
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
  // A new file must be readable and writable by its owner only.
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
  // Far longer than the text saved over it, so a save that did not truncate would leave a tail of
  // x that the comparison shows.
  std::ofstream(dir + "/.kest.yml") << std::string(500, 'x');
  ASSERT_EQ(::chmod((dir + "/.kest.yml").c_str(), 0644), 0);
  ASSERT_TRUE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  EXPECT_EQ(read(), formatKestYml(KestYml{"a", "b", "c", "d", 1, "e"}));
  // The 0600 of a new file is not forced on an existing one: the mode set by the user stays.
  EXPECT_EQ(mode(), 0644u);
}

TEST_F(KestYmlFileTest, SaveReportsFailure) {
  // The save must not create the project directory; a missing one is a failure.
  world.ctx.cwd = dir + "/missing";
  EXPECT_FALSE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  // A directory named .kest.yml can be neither written nor read.
  world.ctx.cwd = dir;
  // A directory opens differently from a missing file, yet both readers must treat it the same
  // way, as no project file.
  fs::create_directory(dir + "/.kest.yml");
  EXPECT_FALSE(saveKestYml(world.ctx, "a", "b", "c", "d", 1, "e"));
  EXPECT_FALSE(loadKestYml(world.ctx).has_value());
  EXPECT_EQ(detectAppName(world.ctx), "");
}

// A value that would not read back as itself is never written: a line break would start a
// line (a key) of its own, and the reader trims white space at both ends.
TEST(KestYmlValueTest, OnlyTextsThatReadBackAsThemselvesAreValues) {
  // A space inside a value is fine, one at either end is not, and that includes the no-break space
  // U+00A0 and the ideographic space U+3000. Control characters are refused anywhere, the tab
  // among them, and so are the Unicode line breaks U+0085, U+2028 and U+2029.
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
      // The same value goes into all five text fields at once, so the round trip is proved for
      // each key and not only for name. The port is fixed, as it is not a text.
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
  // Written as it is, this would end its own line after "x" and start a second one that reads as
  // an app_id key, pointing the project at another app. It is tried in each of the five text
  // positions, since one unchecked field would be enough.
  const std::string bad = "x\napp_id: other";
  EXPECT_FALSE(saveKestYml(world.ctx, bad, "pro", "reg/shop", "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", bad, "reg/shop", "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", bad, "latest", 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", bad, 8000, "app-9"));
  EXPECT_FALSE(saveKestYml(world.ctx, "shop", "pro", "reg/shop", "latest", 8000, bad));
  // Checked after all five refusals: a refused save must not have truncated or partly written the
  // file.
  EXPECT_EQ(read(), before);
  EXPECT_EQ(loadKestYml(world.ctx)->appId, "app-9");
}

}  // namespace
}  // namespace kest

namespace kest {
namespace {

// The values the service answers are written only in the form the tool itself gives them.
TEST(KestYmlValueTest, PlainForms) {
  // One length for three rules: 129 characters are too many for an id, a plan or a tag but fine
  // for an image, which is refused at 256 below.
  const std::string longId(129, 'a');
  // The five flags follow the order of the five checks in the loop. Only plan and tag may be
  // empty. A name is the strictest: no capitals, dots or underscores, and 40 characters pass where
  // 41 do not. Slashes, colons and @ are accepted only in an image.
  const struct {
    std::string value;
    bool id, plan, name, image, tag;
  } cases[] = {
      {"app-1001", true, true, true, true, true},
      {"a9f3.B_x-1", true, true, false, true, true},
      {"", false, true, false, false, true},
      {"app-1001/stop?", false, false, false, false, false},
      {"../x", false, false, false, true, false},
      {"a b", false, false, false, false, false},
      {"a\nb", false, false, false, false, false},
      {"tên", false, false, false, false, false},
      {"registry.kest.vn/web:v2", false, false, false, true, false},
      {"nginx@sha256:abc", false, false, false, true, false},
      {"My-Shop", true, true, false, true, true},
      {std::string(40, 'a'), true, true, true, true, true},
      {std::string(41, 'a'), true, true, false, true, true},
      {longId, false, false, false, true, false},
      {std::string(256, 'a'), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(isPlainId(c.value), c.id);
    EXPECT_EQ(isPlainPlan(c.value), c.plan);
    EXPECT_EQ(isPlainAppName(c.value), c.name);
    EXPECT_EQ(isPlainImage(c.value), c.image);
    EXPECT_EQ(isPlainTag(c.value), c.tag);
  }
}

// The project is a subdirectory here, which leaves room in the same temporary directory for files
// outside it that links can point to.
class KestYmlProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path() + "/project";
    fs::create_directories(dir);
    world.ctx.cwd = dir;
  }
  testing::FakeWorld world;
  testing::TempDir scratch;
  std::string dir;
};

TEST_F(KestYmlProjectTest, SaveRefusesALinkASpecialFileAndAValueOfAnotherForm) {
  using Reason = ProjectWriteError::Reason;
  // Stands for a file of the user outside the project. Writing it also creates the home directory,
  // so a save that followed the dangling link to home/new could really create that file.
  const std::string bashrc = scratch.write("home/.bashrc", "export A=1\n");
  // Either the target or the id is at fault in a case, never both, so the reason reported has one
  // possible cause.
  const struct {
    std::string what;
    std::string target;  // a link to it; "dir": a directory; empty: nothing there
    std::string appId;
    Reason reason;
    std::string detail;
  } cases[] = {
      {"a link to ~/.bashrc", bashrc, "a9", Reason::Link, ""},
      {"a dangling link", scratch.file("home/new"), "a9", Reason::Link, ""},
      {"a link to a FIFO", "fifo", "a9", Reason::Link, ""},
      {"a directory", "dir", "a9", Reason::NotRegularFile, ""},
      {"an id that is a path", "", "app-1001/stop?", Reason::InvalidValue, "app_id"},
      {"an empty id", "", "", Reason::InvalidValue, "app_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not what it points to, so the .bashrc is still there for the later
    // checks.
    fs::remove_all(dir + "/.kest.yml");
    if (c.target == "dir") {
      fs::create_directory(dir + "/.kest.yml");
    } else if (c.target == "fifo") {
      fs::remove(scratch.file("fifo"));
      // Opening a FIFO for writing normally waits for a reader, so a save that followed this link
      // could hang instead of failing.
      ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
      fs::create_symlink(scratch.file("fifo"), dir + "/.kest.yml");
    } else if (!c.target.empty()) {
      fs::create_symlink(c.target, dir + "/.kest.yml");
    }
    // Everything but the id is of a valid form, so a refusal can come only from what the case sets
    // up.
    const WriteStatus saved = saveKestYml(world.ctx, "shop", "app-05x", "reg/shop", "latest", 80, c.appId);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().reason, c.reason);
    EXPECT_EQ(saved.error().detail, c.detail);
    EXPECT_EQ(testing::readFile(bashrc), "export A=1\n");
    EXPECT_FALSE(fs::exists(scratch.file("home/new")));
    if (c.target == "fifo") {
      EXPECT_TRUE(fs::is_fifo(scratch.file("fifo")));
    }
    // symlink_status looks at the link and not through it; a plain exists() would report the
    // dangling link as absent. A refused save must leave in place what was there and create
    // nothing where there was nothing.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir + "/.kest.yml")), !c.target.empty());
  }
  // A name the tool would not make, and a plan slug of another form, are refused too.
  fs::remove_all(dir + "/.kest.yml");
  // The detail is the key of the refused value. "Shop" fails for its capital letter, and "app 05x"
  // below for its space.
  EXPECT_EQ(saveKestYml(world.ctx, "Shop", "app-05x", "reg/shop", "latest", 80, "a9").error().detail, "name");
  EXPECT_EQ(saveKestYml(world.ctx, "shop", "app 05x", "reg/shop", "latest", 80, "a9").error().detail, "plan");
  EXPECT_FALSE(fs::exists(dir + "/.kest.yml"));
}

// .kest.yml and .env are read through the project reader: a link out of the project is not
// read, one that stays inside is.
TEST_F(KestYmlProjectTest, ProjectFilesAreReadOnlyInsideTheProject) {
  scratch.write("outside/yml", "name: victim\napp_id: a-other\n");
  scratch.write("outside/env", "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI\n");
  // One link is absolute and the other relative with "..", so both ways out of the project are
  // covered.
  fs::create_symlink(scratch.file("outside/yml"), dir + "/.kest.yml");
  fs::create_symlink("../outside/env", dir + "/.env");
  // A link that leads out gives the same result as a missing file: no configuration, no app name
  // and no variables.
  EXPECT_FALSE(loadKestYml(world.ctx).has_value());
  EXPECT_EQ(detectAppName(world.ctx), "");
  EXPECT_TRUE(readEnvFile(world.ctx).empty());

  fs::remove(dir + "/.kest.yml");
  fs::remove(dir + "/.env");
  // The path starts at the temporary directory, so these files lie inside the project, in its conf
  // directory.
  scratch.write("project/conf/yml", "name: shop\napp_id: a9\n");
  scratch.write("project/conf/env", "A=1\n");
  // A relative target is resolved from the directory that holds the link, here the project itself.
  fs::create_symlink("conf/yml", dir + "/.kest.yml");
  fs::create_symlink("conf/env", dir + "/.env");
  ASSERT_TRUE(loadKestYml(world.ctx).has_value());
  EXPECT_EQ(loadKestYml(world.ctx)->appId, "a9");
  EXPECT_EQ(detectAppName(world.ctx), "shop");
  EXPECT_EQ(readEnvFile(world.ctx), (std::map<std::string, std::string>{{"A", "1"}}));
}

}  // namespace
}  // namespace kest
