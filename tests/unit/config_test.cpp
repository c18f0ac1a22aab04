/*
 * Exercises finding, loading and saving the configuration file against a real scratch directory
 * and a faked environment. The fixture points HOME at the scratch directory; tests plant raw text
 * there, call loadConfig or saveConfig, then look at bytes, modes and directory entries on disk,
 * so a save is not judged by loading it back alone. Environment variables live in the fake world's
 * map, so changing them leaves the process environment as it was. The working directory, the file
 * size limit and the SIGXFSZ handler belong to the whole process, so the tests that change them
 * put them back before their assertions.
 */
#include "config/config.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;

// A fresh HOME for each test, removed afterwards.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = scratch.path();
    world.env.vars["HOME"] = home;
  }

  // Plants a file directly, bypassing saveConfig, so a test can store text that a save would not
  // produce. The temporary stream is closed at the end of the statement, so the text is on disk
  // before the next call reads it. Rewriting an existing file keeps its mode.
  void writeConfig(const std::string& text) {
    fs::create_directories(home + "/.kest");
    std::ofstream(home + "/.kest/config.json", std::ios::binary) << text;
  }
  // Returns the raw bytes without parsing. A file that cannot be opened reads as an empty string.
  std::string readConfig() const {
    std::ifstream in(home + "/.kest/config.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Keeps the permission bits and drops the file type: a regular file with st_mode 0100600 gives
  // 0600. stat follows symbolic links, so for a link this is the target's mode. If stat fails, the
  // expectation records it and the zeroed struct gives 0.
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Nothing but config.json in the directory (no temporary file left behind).
  std::vector<std::string> dirEntries() const {
    // The iterator leaves out "." and ".." but reports other dot files, so a hidden temporary file
    // would show up too. Its order is unspecified, which does not matter while callers expect a
    // single name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home + "/.kest")) names.push_back(e.path().filename());
    return names;
  }

  FakeWorld world;
  testing::TempDir scratch;
  std::string home;
};

// The configuration's path never depends on the working directory: HOME when set, else the
// password database's home; a relative HOME is refused.
TEST(ConfigPathsTest, FollowHomeOrThePasswordDatabaseAndAreNeverRelative) {
  // An absent home means HOME is unset, while an empty string means it is set to nothing. The two
  // are separate cases because both must fall back to passwordHome.
  struct Case {
    std::optional<std::string> home;
    std::string passwordHome;
    std::string path;  // empty: an error
    std::string error;
  };
  // A trailing slash must not be doubled: "/home/u/" gives "/home/u/.kest/config.json", and "/"
  // gives "/.kest/config.json". A relative path from the password database is refused with the
  // same message as a relative HOME.
  const std::vector<Case> cases = {
      {"/home/u", "/pw", "/home/u/.kest/config.json", ""},
      {"/home/u/", "/pw", "/home/u/.kest/config.json", ""},
      {"/", "/pw", "/.kest/config.json", ""},
      {std::nullopt, "/home/from-passwd", "/home/from-passwd/.kest/config.json", ""},
      {"", "/home/from-passwd", "/home/from-passwd/.kest/config.json", ""},
      {"relative/dir", "/pw", "", "HOME is not an absolute path: relative/dir"},
      {".", "/pw", "", "HOME is not an absolute path: ."},
      {std::nullopt, "", "", "HOME is not set and the password database has no home directory for this user"},
      {std::nullopt, "pw-relative", "", "HOME is not an absolute path: pw-relative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)") + " / " + c.passwordHome);
    testing::FakeEnvironment env;
    if (c.home) env.vars["HOME"] = *c.home;
    env.passwordHome = c.passwordHome;
    auto path = configPath(env);
    // An empty expected path selects the failure branch. There loadConfig and saveConfig must fail
    // as well, so neither may fall back to a path of its own.
    if (c.path.empty()) {
      ASSERT_FALSE(path.ok()) << *path;
      EXPECT_EQ(path.error().message, c.error);
      EXPECT_FALSE(loadConfig(env).ok());
      EXPECT_FALSE(saveConfig(env, Config{}).ok());
    } else {
      ASSERT_TRUE(path.ok()) << path.error().message;
      EXPECT_EQ(*path, c.path);
    }
  }
}

// Without HOME (cron, some containers) the configuration went to ./.kest in the working
// directory, token included, where it could be committed.
TEST_F(ConfigTest, WithoutHomeTheFileGoesToThePasswordDatabaseHomeNotTheWorkingDirectory) {
  // The working directory is shared by the whole process. It is restored before the first
  // assertion, because a failing ASSERT returns at once and would leave later tests inside a
  // scratch directory that is about to be removed.
  const fs::path saved = fs::current_path();
  fs::create_directories(home + "/cwd");
  fs::current_path(home + "/cwd");
  world.env.vars.erase("HOME");
  // This directory does not exist yet, so the save has to create it along with .kest.
  world.env.passwordHome = home + "/pw";
  Status s = saveConfig(world.env, Config{"e", "secret", "", "table"});
  auto loaded = loadConfig(world.env);
  std::vector<std::string> inCwd;
  // The listing is taken while "." is still the empty cwd directory; after the restore it would
  // describe another place.
  for (const auto& e : fs::directory_iterator(".")) inCwd.push_back(e.path().filename());
  fs::current_path(saved);
  ASSERT_TRUE(s.ok()) << s.error().message;
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(inCwd.empty()) << inCwd.front();
  EXPECT_NE(testing::readFile(home + "/pw/.kest/config.json").find("\"secret\""), std::string::npos);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->token, "secret");

  // A relative HOME writes nothing anywhere.
  world.env.vars["HOME"] = "relative";
  fs::current_path(home + "/cwd");
  s = saveConfig(world.env, Config{"e", "secret", "", "table"});
  // The result is stored before the directory is switched back, so that the assertions can run
  // from the restored one.
  const bool wroteInCwd = !fs::is_empty(".");
  fs::current_path(saved);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "HOME is not an absolute path: relative");
  EXPECT_FALSE(wroteInCwd);
}

TEST_F(ConfigTest, SaveWritesTheExactTextAndLoadReadsItBack) {
  // The token holds a quote and a backslash, the two characters JSON must escape: tok"en\x is
  // stored as tok\"en\\x. The exact comparison also fixes the key order, the two-space indent and
  // the absence of a final newline.
  Config c{"http://127.0.0.1:1/api", "tok\"en\\x", "a@b.vn", "table"};
  ASSERT_TRUE(saveConfig(world.env, c).ok());
  EXPECT_EQ(readConfig(),
            "{\n"
            "  \"api_endpoint\": \"http://127.0.0.1:1/api\",\n"
            "  \"token\": \"tok\\\"en\\\\x\",\n"
            "  \"email\": \"a@b.vn\",\n"
            "  \"output_format\": \"table\"\n"
            "}");
  auto loaded = loadConfig(world.env);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->apiEndpoint, c.apiEndpoint);
  EXPECT_EQ(loaded->token, c.token);
  EXPECT_EQ(loaded->email, c.email);
  EXPECT_EQ(loaded->outputFormat, c.outputFormat);
}

TEST_F(ConfigTest, EmptyValuesAreWrittenAsEmptyStrings) {
  Config loggedOut{"https://x/api", "", "", "table"};
  ASSERT_TRUE(saveConfig(world.env, loggedOut).ok());
  EXPECT_EQ(readConfig(),
            "{\n  \"api_endpoint\": \"https://x/api\",\n  \"token\": \"\",\n  \"email\": \"\",\n"
            "  \"output_format\": \"table\"\n}");
}

TEST_F(ConfigTest, ControlCharactersAndBadUtf8AreEscapedNotFatal) {
  // The newline and the 0x01 byte are legal in a string but need JSON escapes, while 0xFF can
  // never occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD.
  Config c{"e", std::string("a\nb\x01") + "\xff", "Nguyễn", "t"};
  ASSERT_TRUE(saveConfig(world.env, c).ok());
  std::string text = readConfig();
  EXPECT_NE(text.find(R"("token": "a\nb\u0001)"
                      "\xEF\xBF\xBD\""),
            std::string::npos)
      << text;
  auto loaded = loadConfig(world.env);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // The email is compared and not the token: the replaced byte means the token read back differs
  // from the one in c.
  EXPECT_EQ(loaded->email, "Nguyễn");
}

// A CI runner has no file: the environment's values apply all the same, and nothing is written.
TEST_F(ConfigTest, MissingFileGivesDefaultsWithTheEnvironmentOnTop) {
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->apiEndpoint, settings::kDefaultAPIEndpoint);
  EXPECT_EQ(c->token, "");
  EXPECT_EQ(c->email, "");
  EXPECT_EQ(c->outputFormat, "table");

  world.env.vars["KEST_TOKEN"] = "from-env";
  world.env.vars["KEST_API_ENDPOINT"] = "http://env/api";
  c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->apiEndpoint, "http://env/api");
  EXPECT_EQ(c->token, "from-env");
  // Loading must not create the directory. This has to be checked before the save below, which
  // does create it.
  EXPECT_FALSE(fs::exists(home + "/.kest"));
  // A save after such a load stores the defaults, never the environment's values.
  ASSERT_TRUE(saveConfig(world.env, *c).ok());
  auto saved = readConfig();
  EXPECT_EQ(saved.find("from-env"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("http://env/api"), std::string::npos) << saved;
}

TEST_F(ConfigTest, EnvironmentOverridesAFileOnlyWhenNotEmpty) {
  const std::string file = R"({"api_endpoint":"http://file/api","token":"file-token","email":"e"})";
  struct Case {
    std::map<std::string, std::string> vars;
    std::string endpoint, token;
  } cases[] = {
      {{}, "http://file/api", "file-token"},
      {{{"KEST_TOKEN", "env-token"}}, "http://file/api", "env-token"},
      {{{"KEST_API_ENDPOINT", "http://env/api"}}, "http://env/api", "file-token"},
      {{{"KEST_TOKEN", ""}, {"KEST_API_ENDPOINT", ""}}, "http://file/api", "file-token"},
  };
  writeConfig(file);
  // Each case sets a different mix of variables over the same file. In the last one both are set
  // but empty, which counts as unset, so the file's values stand.
  for (const auto& tc : cases) {
    testing::FakeEnvironment env;
    env.vars = tc.vars;
    // HOME goes in after the assignment above, which replaces the whole map and would drop it.
    env.vars["HOME"] = home;
    auto c = loadConfig(env);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c->apiEndpoint, tc.endpoint);
    EXPECT_EQ(c->token, tc.token);
    EXPECT_EQ(c->email, "e");
  }
}

TEST_F(ConfigTest, EmptyObjectGivesDefaultsThenTheEnvironment) {
  writeConfig("{}");
  world.env.vars["KEST_TOKEN"] = "env-token";
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->apiEndpoint, settings::kDefaultAPIEndpoint);
  EXPECT_EQ(c->outputFormat, "table");
  EXPECT_EQ(c->token, "env-token");
}

TEST_F(ConfigTest, KeysMatchWithoutCaseNullKeepsDefaultsUnknownIgnored) {
  // "\u212A" is the Kelvin sign, whose lower case is "k".
  writeConfig(R"({"API_ENDPOINT":"http://caps/api","To\u212Aen":"t","Email":null,)"
              R"("output_format":null,"extra":[1,2],"nested":{"token":"no"}})");
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->apiEndpoint, "http://caps/api");
  EXPECT_EQ(c->token, "t");
  EXPECT_EQ(c->email, "");
  EXPECT_EQ(c->outputFormat, "table");
}

TEST_F(ConfigTest, OfTwoKeysDifferingInCaseTheLaterWins) {
  // Both keys match the same field, so position in the file decides, not which one has the exact
  // spelling.
  writeConfig(R"({"token":"first","TOKEN":"second"})");
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->token, "second");
}

TEST_F(ConfigTest, ContentOfTheWrongShapeIsAnInvalidConfigAndStaysUntouched) {
  // The list covers an empty file, broken syntax, valid JSON that is not an object (null
  // included), known keys with a value of the wrong type, and a string that is not valid UTF-8.
  const char* contents[] = {"",
                            "{",
                            "not json",
                            "[]",
                            "\"text\"",
                            "42",
                            "null",
                            R"({"token": 5})",
                            R"({"email": {"a": 1}})",
                            "{\"token\":\"\xff\"}"};
  for (const char* text : contents) {
    writeConfig(text);
    auto c = loadConfig(world.env);
    ASSERT_FALSE(c.ok()) << "accepted: " << text;
    // The message names the file, so the user knows what to fix or remove.
    const std::string prefix = "invalid config: " + home + "/.kest/config.json: ";
    EXPECT_TRUE(c.error().message.starts_with(prefix)) << c.error().message;
    // Something must follow the prefix, so the message also says what is wrong with the file.
    EXPECT_GT(c.error().message.size(), prefix.size());
    EXPECT_EQ(readConfig(), text);
  }
}

// A 300 MB file took more than a gigabyte to load. Above 1 MiB it is refused before reading.
TEST_F(ConfigTest, AFileLargerThanOneMiBIsRefused) {
  const std::string path = home + "/.kest/config.json";
  const std::string token = R"({"token":"t"})";
  // The JSON object is 13 bytes, so 1048563 spaces bring the file to exactly 1048576 bytes, which
  // is still accepted. Trailing blanks are valid JSON, so size is the one thing that changes when
  // the second file adds one more space.
  writeConfig(token + std::string(kMaxConfigBytes - token.size(), ' '));
  auto fits = loadConfig(world.env);
  ASSERT_TRUE(fits.ok()) << fits.error().message;
  EXPECT_EQ(fits->token, "t");

  writeConfig(token + std::string(kMaxConfigBytes - token.size() + 1, ' '));
  auto c = loadConfig(world.env);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message, "read " + path + ": file larger than 1 MiB");
  // Ties the constant to the "1 MiB" spelled out in the message, so that changing one without the
  // other fails here.
  EXPECT_EQ(kMaxConfigBytes, 1024u * 1024u);
}

TEST_F(ConfigTest, UnreadableFileReturnsTheOperatingSystemError) {
  // A directory where the file should be cannot be read, even by root.
  fs::create_directories(home + "/.kest/config.json");
  auto c = loadConfig(world.env);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message, "read " + home + "/.kest/config.json: Is a directory");
}

TEST_F(ConfigTest, LoadConfigOrReportPrintsOneRedLine) {
  writeConfig("{oops");
  // Colour is switched on so that the escape sequence for red appears in the captured output.
  world.ctx.color = true;
  EXPECT_FALSE(loadConfigOrReport(world.ctx).has_value());
  const std::string out = world.out();
  EXPECT_TRUE(out.starts_with("\x1b[31m✕ invalid config: ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

  writeConfig(R"({"token":"t"})");
  // Drops the first report, so the last check sees just what the successful load printed, which
  // must be nothing.
  world.term.stdoutText.clear();
  auto c = loadConfigOrReport(world.ctx);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->token, "t");
  EXPECT_EQ(world.out(), "");
}

TEST_F(ConfigTest, NewFileIs0600InNewDirectories0700) {
  // Neither a nor a/b exists, so the save must create the missing parents as well, and with mode
  // 0700 rather than the usual default.
  world.env.vars["HOME"] = home + "/a/b";
  ASSERT_TRUE(saveConfig(world.env, Config{"e", "t", "", "table"}).ok());
  EXPECT_EQ(modeOf(home + "/a/b/.kest"), 0700u);
  EXPECT_EQ(modeOf(home + "/a/b"), 0700u);
  EXPECT_EQ(modeOf(home + "/a/b/.kest/config.json"), 0600u);
}

// The file holds the token: a save leaves it 0600 in a 0700 directory whatever modes an older
// file (a config.json made 0644 by hand or by a copy) had.
TEST_F(ConfigTest, SaveLeavesTheFile0600AndTheDirectory0700) {
  // With 0400 not even the owner may open the old file for writing, so a save that simply opened
  // it would fail for an ordinary user. The trace prints the mode in decimal: 0644 shows as 420.
  for (unsigned fileMode : {0644u, 0666u, 0640u, 0400u}) {
    SCOPED_TRACE(fileMode);
    writeConfig("{}");
    ASSERT_EQ(::chmod((home + "/.kest").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((home + "/.kest/config.json").c_str(), fileMode), 0);
    ASSERT_TRUE(saveConfig(world.env, Config{"e", "t2", "", "table"}).ok());
    EXPECT_EQ(modeOf(home + "/.kest"), 0700u);
    EXPECT_EQ(modeOf(home + "/.kest/config.json"), 0600u);
    EXPECT_NE(readConfig().find("\"t2\""), std::string::npos);
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"config.json"});
  }
}

TEST_F(ConfigTest, SaveThroughASymlinkReplacesTheLinkedFileAndMakesIt0600) {
  fs::create_directories(home + "/.kest");
  testing::TempDir elsewhere;
  // The target starts at 0644, so finding 0600 afterwards shows that the save changed the mode of
  // the real file behind the link.
  const std::string real = elsewhere.write("dotfiles/kest.json", "{}", 0644);
  fs::create_symlink(real, home + "/.kest/config.json");
  ASSERT_TRUE(saveConfig(world.env, Config{"e", "linked", "", "table"}).ok());
  // Renaming a new file over the link's own path would turn it into a regular file and leave the
  // target with its old text. The link must survive and still point to the same place.
  EXPECT_TRUE(fs::is_symlink(home + "/.kest/config.json"));
  EXPECT_EQ(fs::read_symlink(home + "/.kest/config.json"), real);
  EXPECT_NE(testing::readFile(real).find("\"linked\""), std::string::npos);
  EXPECT_EQ(modeOf(real), 0600u);
  EXPECT_EQ(modeOf(home + "/.kest"), 0700u);
}

TEST_F(ConfigTest, SaveFailsWhenHomeIsNoDirectory) {
  // A regular file stands where the home directory should be, so .kest cannot be created beneath
  // it.
  std::ofstream(home + "/file") << "x";
  world.env.vars["HOME"] = home + "/file";
  Status s = saveConfig(world.env, Config{"e", "t", "", "table"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "mkdir " + home + "/file: Not a directory");
}

TEST_F(ConfigTest, SaveIntoAnUnwritableDirectoryFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  const std::string old = R"({"token":"old"})";
  writeConfig(old);
  // Mode 0500 lets the owner list the directory and read files in it, which the checks below rely
  // on, but not create or rename entries.
  ASSERT_EQ(::chmod((home + "/.kest").c_str(), 0500), 0);
  Status s = saveConfig(world.env, Config{"e", "new", "", "table"});
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("Permission denied"), std::string::npos) << s.error().message;
  EXPECT_EQ(readConfig(), old);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"config.json"});
}

// Holds the file size limit low (and SIGXFSZ ignored) while alive, so writes fail with EFBIG
// for every user, root included.
class FileSizeLimit {
 public:
  // Lowers just the soft limit. The hard limit stays as it was, so an unprivileged process may
  // raise the soft one again in the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The default action of SIGXFSZ ends the process. Ignoring it first makes a write beyond the
    // limit return an error that the code under test can handle.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved_;
    low.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  // The limit is lifted before the handler comes back; in the other order a write in between could
  // raise the signal with its default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(ConfigTest, AFailedWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
  const std::string old = R"({"token":"old"})";
  writeConfig(old);
  // The lambda confines the limit to the save. The limit covers the whole process, so test output
  // redirected to a file would be cut off too if it lasted into the assertions. Sixteen bytes are
  // used up within the first key of the JSON text, so the write starts and then fails partway.
  Status s = [&] {
    FileSizeLimit limit(16);
    return saveConfig(world.env, Config{"http://long-enough-to-pass-the-limit/api", "new", "", "table"});
  }();
  ASSERT_FALSE(s.ok());
  // Just the directory is compared, since the name of the temporary file is not part of the
  // contract.
  EXPECT_TRUE(s.error().message.starts_with("write " + home + "/.kest/")) << s.error().message;
  EXPECT_EQ(readConfig(), old);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"config.json"});
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->token, "old");
}

// KEST_TOKEN and KEST_API_ENDPOINT are for the run they are given to: a save after them writes
// the file's own values back, unless the command changed the field itself.
TEST_F(ConfigTest, EnvironmentValuesAreNeverSaved) {
  // The edit stands in for a command that runs between load and save. The token and endpoint are
  // what a later load must find once the variables are gone.
  struct Case {
    std::string name;
    std::optional<std::string> file;    // nothing: no file before
    std::function<void(Config&)> edit;  // what the command changes
    std::string token, endpoint;        // in the file afterwards
  };
  const std::string file = R"({"api_endpoint":"http://file/api","token":"file-token","email":"e"})";
  // A token equal to the environment's counts as the environment's even when the command assigned
  // it: with "file-token" on disk and "env-token" in both places, the file keeps "file-token".
  // With no file before, there is nothing to restore, so the token is saved empty and the endpoint
  // as the default.
  const std::vector<Case> cases = {
      {"unchanged", file, [](Config&) {}, "file-token", "http://file/api"},
      {"token cleared (logout)", file, [](Config& c) { c.token.clear(); }, "", "http://file/api"},
      {"token replaced (login --token)", file, [](Config& c) { c.token = "new"; }, "new", "http://file/api"},
      {"the environment's token put in by the command", file, [](Config& c) { c.token = "env-token"; },
       "file-token", "http://file/api"},
      {"no file before", std::nullopt, [](Config& c) { c.token = "env-token"; }, "",
       std::string(settings::kDefaultAPIEndpoint)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts without the directory; otherwise the case without a file would find the
    // one saved by the round before.
    fs::remove_all(home + "/.kest");
    if (c.file) writeConfig(*c.file);
    world.env.vars["KEST_TOKEN"] = "env-token";
    world.env.vars["KEST_API_ENDPOINT"] = "http://env/api";
    auto loaded = loadConfig(world.env);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    c.edit(*loaded);
    ASSERT_TRUE(saveConfig(world.env, *loaded).ok());
    const std::string text = readConfig();
    EXPECT_EQ(text.find("env-token"), std::string::npos) << text;
    EXPECT_EQ(text.find("http://env/api"), std::string::npos) << text;

    // The variables must go before the second load, because they would override the file and hide
    // what was really saved.
    world.env.vars.erase("KEST_TOKEN");
    world.env.vars.erase("KEST_API_ENDPOINT");
    auto again = loadConfig(world.env);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->token, c.token);
    EXPECT_EQ(again->apiEndpoint, c.endpoint);
  }
}

// login and logout read a file they cannot use as defaults; their save keeps the old file as
// config.json.bak (0600: it may hold a token) before replacing it.
TEST_F(ConfigTest, ARewriteReplacesAnUnusableFileAndKeepsItAsBak) {
  const std::string path = home + "/.kest/config.json";
  // One example for each way a file can be unusable: cut off, not an object, a field of the wrong
  // type, and valid JSON that exceeds the size limit by the 13 bytes of its object.
  const std::vector<std::string> contents = {"{\"token\": ", "[1,2]", R"({"token": 5})",
                                             R"({"token":"t"})" + std::string(kMaxConfigBytes, ' ')};
  for (const std::string& old : contents) {
    SCOPED_TRACE(old.substr(0, 20));
    // Also removes the .bak of the previous round, so the one checked below comes from this save.
    fs::remove_all(home + "/.kest");
    writeConfig(old);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // An ordinary load must still refuse the file; the fallback to defaults applies when the
    // caller asks for ConfigUse::Rewrite.
    ASSERT_FALSE(loadConfig(world.env).ok());
    world.env.vars["KEST_TOKEN"] = "env-token";
    auto c = loadConfig(world.env, ConfigUse::Rewrite);
    world.env.vars.erase("KEST_TOKEN");
    ASSERT_TRUE(c.ok()) << c.error().message;
    // The flag travels in the Config that is handed to saveConfig below. A load of the rewritten
    // file must give it back as false.
    EXPECT_TRUE(c->replacesUnusableFile);
    EXPECT_EQ(c->apiEndpoint, settings::kDefaultAPIEndpoint);
    EXPECT_EQ(c->token, "env-token");
    // Clears the token as a logout would, so the rewritten file holds neither the old token nor
    // the environment's.
    c->token.clear();
    ASSERT_TRUE(saveConfig(world.env, *c).ok());
    // The copy must match byte for byte, including the content that was too large to load.
    EXPECT_EQ(testing::readFile(path + ".bak"), old);
    EXPECT_EQ(modeOf(path + ".bak"), 0600u);
    EXPECT_EQ(modeOf(path), 0600u);
    auto again = loadConfig(world.env);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_FALSE(again->replacesUnusableFile);
  }

  // A file that cannot be read at all is not replaced: that would not be a fix.
  fs::remove_all(home + "/.kest");
  // A directory at the file's path makes the read itself fail, which ConfigUse::Rewrite must
  // report instead of falling back to defaults.
  fs::create_directories(path);
  EXPECT_FALSE(loadConfig(world.env, ConfigUse::Rewrite).ok());
}

}  // namespace
}  // namespace kest
