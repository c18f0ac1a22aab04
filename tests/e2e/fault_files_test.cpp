// The built binary among hostile files: a home it may not write, a configuration that is a
// directory, a project file that is a symbolic-link loop or a FIFO, a .env that never ends,
// a project with a subdirectory it may not read, and a disk that fills up (RLIMIT_FSIZE).
// Each failure is one printed line, nothing hangs, and what was stored stays as it was: no
// half-written file, no temporary file left behind.
//
// Modes do not bind root, so when the tests run as root the binary runs as the user nobody
// in directories handed to nobody: a read-only directory is then read-only for it.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::LoopbackServer;
using ::testing::Not;
using testing::RunOptions;
using testing::RunResult;
using testing::ScriptedReply;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The names in a directory.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Hands a tree to nobody, so that an unprivileged child meets the modes set on it.
void giveToNobody(const std::string& root) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::lchown(root.c_str(), testing::kNobodyId, testing::kNobodyId), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), testing::kNobodyId, testing::kNobodyId), 0) << entry.path();
  }
}

const std::string kConfigName = "config.json";

class FaultFilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    server.on("GET", "/user", ScriptedReply{200, R"({"data":{"email":"new@kest.vn","name":"New"}})"});
    config = "{\n  \"api_endpoint\": \"" + server.url() +
             "\",\n  \"token\": \"old-token\",\n  \"email\": \"old@kest.vn\"\n}";
  }
  void writeConfig() { home.write(".kest/" + kConfigName, config, 0600); }
  std::string configPath() const { return home.file(".kest/" + kConfigName); }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.args = args;
    options.env = testing::baseEnvironment(home.path());
    options.env["PATH"] = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin:/usr/bin:/bin";
    if (options.cwd.empty()) options.cwd = project.path();
    return testing::runProgram(options);
  }
  // Runs as nobody when root; skips the test when nobody cannot run the built binary.
  RunResult runUnprivileged(const std::vector<std::string>& args) {
    RunOptions options;
    options.unprivileged = true;
    return run(args, options);
  }
  // Ended by itself with the status given (1: the failure line was printed), nothing on
  // standard error.
  void expectClean(const RunResult& r, int exitCode = 1) {
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, exitCode);
    EXPECT_EQ(r.err, "");
  }

  LoopbackServer server;
  TempDir home;
  TempDir project;
  std::string config;
};

// nobody must be able to reach and run the built binary for the unprivileged cases.
bool nobodyCanRunTheBinary(std::string* why) {
  if (::geteuid() != 0) return true;
  RunOptions options;
  options.args = {"version"};
  options.env = testing::baseEnvironment("/nonexistent");
  options.unprivileged = true;
  RunResult r = testing::runProgram(options);
  if (r.started && r.exitCode == 0) return true;
  *why = "the user nobody cannot run " + std::string(KEST_BINARY) + ": " + r.err;
  return false;
}

TEST_F(FaultFilesE2E, LoginWithAReadOnlyConfigDirectoryKeepsTheOldFile) {
  if (std::string why; !nobodyCanRunTheBinary(&why)) GTEST_SKIP() << why;
  writeConfig();
  giveToNobody(home.path());
  giveToNobody(project.path());
  ASSERT_EQ(::chmod(home.file(".kest").c_str(), 0500), 0);

  RunResult r = runUnprivileged({"login", "--token", "new-token"});
  expectClean(r);
  EXPECT_THAT(r.out, StartsWith("✕ open " + home.file(".kest/.config.json.tmp-"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Permission denied"));
  EXPECT_EQ(lineCount(r.out), 1u) << r.out;
  EXPECT_EQ(readFile(configPath()), config);
  EXPECT_EQ(listing(home.file(".kest")), std::set<std::string>{kConfigName});
  ::chmod(home.file(".kest").c_str(), 0700);
}

// Without a configuration file login would ask the built-in service, so the home that cannot
// take a .kest directory is shown with logout, which writes the file without a request.
TEST_F(FaultFilesE2E, AReadOnlyHomeGetsNoHalfMadeConfigDirectory) {
  if (std::string why; !nobodyCanRunTheBinary(&why)) GTEST_SKIP() << why;
  giveToNobody(home.path());
  giveToNobody(project.path());
  ASSERT_EQ(::chmod(home.path().c_str(), 0555), 0);

  RunResult r = runUnprivileged({"logout"});
  expectClean(r);
  EXPECT_EQ(r.out, "✕ mkdir " + home.file(".kest") + ": Permission denied\n");
  EXPECT_TRUE(listing(home.path()).empty());
  ::chmod(home.path().c_str(), 0700);
}

TEST_F(FaultFilesE2E, AConfigThatIsADirectory) {
  fs::create_directories(configPath());
  home.write(".kest/" + kConfigName + "/inside", "kept");
  const std::string expected = "✕ read " + configPath() + ": Is a directory\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"apps"}, {"whoami"}, {"login", "--token", "t"}, {"logout"}}) {
    RunResult r = run(args);
    expectClean(r);
    EXPECT_EQ(r.out, expected) << args[0];
  }
  EXPECT_TRUE(fs::is_directory(configPath()));
  EXPECT_EQ(readFile(configPath() + "/inside"), "kept");
  EXPECT_EQ(listing(home.file(".kest")), std::set<std::string>{kConfigName});
}

// A .kest.yml that points at itself cannot be read: commands carry on as without one, and
// nothing replaces the link.
TEST_F(FaultFilesE2E, AProjectFileThatIsASymlinkLoop) {
  writeConfig();
  ASSERT_EQ(::symlink(".kest.yml", project.file(".kest.yml").c_str()), 0);
  server.on("GET", "/container-apps", ScriptedReply{200, R"({"data":[]})"});

  RunResult push = run({"push"});
  expectClean(push);
  EXPECT_THAT(push.out, HasSubstr("✕ "));
  RunResult status = run({"status"});
  expectClean(status);

  struct stat st {};
  ASSERT_EQ(::lstat(project.file(".kest.yml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(fs::read_symlink(project.file(".kest.yml")), ".kest.yml");
  EXPECT_EQ(readFile(configPath()), config);
}

// A FIFO in place of .kest.yml or package.json once blocked the program in open(); a .env
// that is /dev/zero would be read until memory ran out. Neither is read now.
TEST_F(FaultFilesE2E, FilesThatNeverEndAreNotRead) {
  writeConfig();
  ASSERT_EQ(::mkfifo(project.file(".kest.yml").c_str(), 0600), 0);
  RunResult push = run({"push"}, RunOptions{.timeout = 20s});
  expectClean(push);

  ::unlink(project.file(".kest.yml").c_str());
  ASSERT_EQ(::mkfifo(project.file("package.json").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", project.file(".env").c_str()), 0);
  server.on(
      "GET", "/container-app-plans",
      ScriptedReply{200, R"({"data":[{"id":"p1","slug":"app-05x","name":"Starter","price_hourly":120}]})"});
  server.on("POST", "/container-apps", ScriptedReply{422, R"({"message":"stop here"})"});
  RunResult deploy = run({"deploy", "--plan", "app-05x", "--name", "web"}, RunOptions{.timeout = 20s});
  expectClean(deploy);
  EXPECT_THAT(deploy.out, HasSubstr("validation error: stop here"));
  // The app was asked for without any variable from the endless .env.
  auto creates = server.requestsTo("POST", "/container-apps");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_LT(creates[0].body.size(), 4096u);
}

// Subdirectories the program may not read are passed over; what can be read is used.
TEST_F(FaultFilesE2E, AProjectWithAnUnreadableSubdirectory) {
  if (std::string why; !nobodyCanRunTheBinary(&why)) GTEST_SKIP() << why;
  writeConfig();
  project.write("package.json", R"({"scripts":{"start":"node index.js"},"dependencies":{"express":"4"}})");
  project.write("index.js", "require('express')().listen(3000)\n");
  project.write("secret/keys.js", "module.exports = 'hidden'\n");
  project.write("src/app.js", "console.log('visible')\n");
  server.on("POST", "/container-apps/ai-analyze",
            ScriptedReply{200, R"({"data":{"dockerfile":"FROM node:20\nEXPOSE 3000","port":3000}})"});
  giveToNobody(home.path());
  giveToNobody(project.path());
  ASSERT_EQ(::chmod(project.file("secret").c_str(), 0000), 0);

  RunResult r = runUnprivileged({"analyze"});
  ::chmod(project.file("secret").c_str(), 0755);
  expectClean(r, 0);
  auto posts = server.requestsTo("POST", "/container-apps/ai-analyze");
  ASSERT_EQ(posts.size(), 1u) << r.out;
  EXPECT_THAT(posts[0].body, HasSubstr("package.json"));
  EXPECT_THAT(posts[0].body, Not(HasSubstr("hidden")));
  EXPECT_TRUE(fs::exists(project.file("Dockerfile"))) << r.out;
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A configuration left readable by others (copied, made by hand, or a dotfile the link points
// at) is 0600 after login stores the token in it, and its directory is closed to others.
TEST_F(FaultFilesE2E, LoginLeavesTheTokenFile0600WhateverItWas) {
  TempDir dotfiles;
  const std::string linked = dotfiles.write("kest.json", config, 0644);
  for (bool symlinked : {false, true}) {
    SCOPED_TRACE(symlinked ? "symlink" : "file");
    fs::remove_all(home.file(".kest"));
    if (symlinked) {
      fs::create_directories(home.file(".kest"));
      fs::create_symlink(linked, configPath());
    } else {
      home.write(".kest/" + kConfigName, config, 0644);
    }
    ASSERT_EQ(::chmod(home.file(".kest").c_str(), 0755), 0);
    RunResult r = run({"login", "--token", "new-token"});
    expectClean(r, 0);
    EXPECT_THAT(r.out, StartsWith("✓ Đăng nhập thành công bằng API Token!")) << r.out;
    const std::string file = symlinked ? linked : configPath();
    EXPECT_EQ(fs::is_symlink(configPath()), symlinked);
    EXPECT_THAT(readFile(file), HasSubstr("\"new-token\""));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(home.file(".kest")), 0700u);
  }
}

// HOME is read from the environment; without it the password database's home is used, never
// the working directory (where the token could be committed); a relative HOME is refused.
TEST_F(FaultFilesE2E, TheConfigurationNeverGoesToTheWorkingDirectory) {
  RunOptions options;
  options.args = {"logout"};
  options.env = testing::baseEnvironment(home.path());
  options.env["HOME"] = "relative-home";
  options.cwd = project.path();
  RunResult r = testing::runProgram(options);
  expectClean(r);
  EXPECT_EQ(r.out, "✕ HOME is not an absolute path: relative-home\n");
  EXPECT_TRUE(listing(project.path()).empty());

  // Without HOME: nobody's home in the password database (not writable for it, so the save
  // fails there and names it) when the tests can run the binary as nobody.
  if (std::string why; !nobodyCanRunTheBinary(&why) || ::geteuid() != 0) GTEST_SKIP() << why;
  giveToNobody(project.path());
  options.env.erase("HOME");
  options.unprivileged = true;
  r = testing::runProgram(options);
  expectClean(r);
  EXPECT_THAT(r.out, StartsWith("✕ mkdir /")) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr(project.path()))) << r.out;
  EXPECT_EQ(lineCount(r.out), 1u) << r.out;
  EXPECT_TRUE(listing(project.path()).empty());
}

// A full disk, simulated by a file-size limit: the configuration keeps its old text.
TEST_F(FaultFilesE2E, ADiskFullDuringLoginKeepsTheOldConfiguration) {
  writeConfig();
  RunOptions options;
  options.fileSizeLimit = 16;
  RunResult r = run({"login", "--token", "new-token"}, options);
  expectClean(r);
  EXPECT_THAT(r.out, StartsWith("✕ write " + home.file(".kest/.config.json.tmp-"))) << r.out;
  EXPECT_THAT(r.out, HasSubstr("File too large"));
  EXPECT_EQ(lineCount(r.out), 1u);
  EXPECT_EQ(readFile(configPath()), config);
  EXPECT_EQ(listing(home.file(".kest")), std::set<std::string>{kConfigName});
}

// .kest.yml used to be truncated and rewritten in place: a full disk left a cut-off name that
// push would then resolve to some other app. It is now replaced whole or not at all.
TEST_F(FaultFilesE2E, ADiskFullDuringDeployKeepsTheOldProjectFile) {
  writeConfig();
  const std::string oldYml =
      "# Kest Container config\nname: old-app\nplan: app-05x\nimage: nginx\ntag: 1\nport: 80\napp_id: a1\n";
  project.write(".kest.yml", oldYml, 0600);
  server.on(
      "GET", "/container-app-plans",
      ScriptedReply{200, R"({"data":[{"id":"p1","slug":"app-05x","name":"Starter","price_hourly":120}]})"});
  server.on("POST", "/container-apps",
            ScriptedReply{200, R"({"data":{"id":"a9","slug":"web","state":"deploying"}})"});
  server.on(
      "GET", "/container-apps/a9",
      ScriptedReply{
          200,
          R"({"data":{"id":"a9","slug":"web","state":"running","external_url":"https://web.kest.app"}})"});
  RunOptions options;
  options.fileSizeLimit = 20;
  RunResult r = run({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "web"}, options);
  expectClean(r, 0);  // the app runs; only the project file is missing
  EXPECT_THAT(
      r.out,
      HasSubstr("⚠ Không ghi được .kest.yml — 'kest-container push' sẽ không tìm thấy app này (app id: a9)"));
  EXPECT_EQ(readFile(project.file(".kest.yml")), oldYml);
  EXPECT_EQ(listing(project.path()), std::set<std::string>{".kest.yml"});
}

}  // namespace
}  // namespace kest
