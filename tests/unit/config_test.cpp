#include "config/config.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

  void writeConfig(const std::string& text) {
    fs::create_directories(home + "/.kest");
    std::ofstream(home + "/.kest/config.json", std::ios::binary) << text;
  }
  std::string readConfig() const {
    std::ifstream in(home + "/.kest/config.json", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Nothing but config.json in the directory (no temporary file left behind).
  std::vector<std::string> dirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home + "/.kest")) names.push_back(e.path().filename());
    return names;
  }

  FakeWorld world;
  testing::TempDir scratch;
  std::string home;
};

TEST(ConfigPathsTest, FollowHomeAndAreRelativeWithoutIt) {
  testing::FakeEnvironment env;
  env.vars["HOME"] = "/home/u";
  EXPECT_EQ(configDir(env), "/home/u/.kest");
  EXPECT_EQ(configPath(env), "/home/u/.kest/config.json");
  env.vars["HOME"] = "/home/u/";
  EXPECT_EQ(configPath(env), "/home/u/.kest/config.json");
  env.vars.erase("HOME");
  EXPECT_EQ(configDir(env), ".kest");
  EXPECT_EQ(configPath(env), ".kest/config.json");
}

TEST_F(ConfigTest, SaveWritesTheExactTextAndLoadReadsItBack) {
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
  Config c{"e", std::string("a\nb\x01") + "\xff", "Nguyễn", "t"};
  ASSERT_TRUE(saveConfig(world.env, c).ok());
  std::string text = readConfig();
  EXPECT_NE(text.find(R"("token": "a\nb\u0001)"
                      "\xEF\xBF\xBD\""),
            std::string::npos)
      << text;
  auto loaded = loadConfig(world.env);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->email, "Nguyễn");
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndIgnoresTheEnvironment) {
  world.env.vars["KEST_TOKEN"] = "from-env";
  world.env.vars["KEST_API_ENDPOINT"] = "http://env/api";
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->apiEndpoint, settings::DefaultAPIEndpoint);
  EXPECT_EQ(c->token, "");
  EXPECT_EQ(c->email, "");
  EXPECT_EQ(c->outputFormat, "table");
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
  for (const auto& tc : cases) {
    testing::FakeEnvironment env;
    env.vars = tc.vars;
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
  EXPECT_EQ(c->apiEndpoint, settings::DefaultAPIEndpoint);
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
  writeConfig(R"({"token":"first","TOKEN":"second"})");
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->token, "second");
}

TEST_F(ConfigTest, ContentOfTheWrongShapeIsAnInvalidConfigAndStaysUntouched) {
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
    EXPECT_TRUE(c.error().message.starts_with("invalid config: ")) << c.error().message;
    EXPECT_GT(c.error().message.size(), std::string("invalid config: ").size());
    EXPECT_EQ(readConfig(), text);
  }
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
  world.ctx.color = true;
  EXPECT_FALSE(loadConfigOrReport(world.ctx).has_value());
  const std::string out = world.out();
  EXPECT_TRUE(out.starts_with("\x1b[31m✕ invalid config: ")) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);

  writeConfig(R"({"token":"t"})");
  world.term.stdoutText.clear();
  auto c = loadConfigOrReport(world.ctx);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->token, "t");
  EXPECT_EQ(world.out(), "");
}

TEST_F(ConfigTest, NewFileIs0600InNewDirectories0700) {
  world.env.vars["HOME"] = home + "/a/b";
  ASSERT_TRUE(saveConfig(world.env, Config{"e", "t", "", "table"}).ok());
  EXPECT_EQ(modeOf(home + "/a/b/.kest"), 0700u);
  EXPECT_EQ(modeOf(home + "/a/b"), 0700u);
  EXPECT_EQ(modeOf(home + "/a/b/.kest/config.json"), 0600u);
}

TEST_F(ConfigTest, SaveKeepsTheModesOfAnExistingFileAndDirectory) {
  writeConfig("{}");
  ASSERT_EQ(::chmod((home + "/.kest").c_str(), 0750), 0);
  ASSERT_EQ(::chmod((home + "/.kest/config.json").c_str(), 0640), 0);
  ASSERT_TRUE(saveConfig(world.env, Config{"e", "t2", "", "table"}).ok());
  EXPECT_EQ(modeOf(home + "/.kest"), 0750u);
  EXPECT_EQ(modeOf(home + "/.kest/config.json"), 0640u);
  EXPECT_NE(readConfig().find("\"t2\""), std::string::npos);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigTest, SaveThroughASymlinkReplacesTheLinkedFile) {
  fs::create_directories(home + "/.kest");
  std::ofstream(home + "/real.json") << "{}";
  fs::create_symlink(home + "/real.json", home + "/.kest/config.json");
  ASSERT_TRUE(saveConfig(world.env, Config{"e", "linked", "", "table"}).ok());
  EXPECT_TRUE(fs::is_symlink(home + "/.kest/config.json"));
  std::ifstream in(home + "/real.json");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("\"linked\""), std::string::npos);
}

TEST_F(ConfigTest, SaveFailsWhenHomeIsNoDirectory) {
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
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved_;
    low.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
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
  Status s = [&] {
    FileSizeLimit limit(16);
    return saveConfig(world.env, Config{"http://long-enough-to-pass-the-limit/api", "new", "", "table"});
  }();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().message.starts_with("write " + home + "/.kest/")) << s.error().message;
  EXPECT_EQ(readConfig(), old);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"config.json"});
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->token, "old");
}

TEST_F(ConfigTest, SavedEnvironmentTokenEndsUpInTheFile) {
  writeConfig(R"({"token":"file"})");
  world.env.vars["KEST_TOKEN"] = "env";
  auto c = loadConfig(world.env);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(saveConfig(world.env, *c).ok());
  world.env.vars.erase("KEST_TOKEN");
  auto again = loadConfig(world.env);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->token, "env");
}

}  // namespace
}  // namespace kest
