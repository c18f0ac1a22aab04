// update run as a user runs it: a copy of the built tool, in a temporary directory, replaces
// itself with the release a loopback download site serves.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"
#include "update/sha256.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;

const std::string kReleasePath = "/cli/kest-container-linux-amd64";
const std::string kHeader =
    "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: v1.2.1\n  OS/Arch: linux/amd64\n\n"
    "  Đang tải: kest-container-linux-amd64 (HTTPS)\n";
// The served release: a program of its own whose version line tells it from the tool.
const std::string kRelease = "#!/bin/sh\necho 'kest-container v9.9.9 (linux/amd64)'\n";

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
  return names;
}

// A copy of the built tool in <dir>/bin, a temporary directory for downloads in <dir>/tmp,
// and the site that serves the release.
class UpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.started()) << site.error();
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("tmp"));
    fs::create_directories(dir.file("home"));
    installed = dir.file("bin/kest-container");
    fs::copy_file(KEST_BINARY, installed);
    fs::permissions(installed, fs::perms(0755));
    original = readFile(installed);
    ASSERT_FALSE(original.empty());
    env = testing::baseEnvironment(dir.file("home"));
    env["TMPDIR"] = dir.file("tmp");
    env["KEST_DOWNLOAD_BASE_URL"] = site.url();
  }

  void publish(const std::string& release, const std::string& digest) {
    site.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    site.on("GET", kReleasePath + ".sha256",
            testing::ScriptedReply{200, digest + "  kest-container-linux-amd64\n", "text/plain"});
  }

  testing::RunResult update(const std::string& program) {
    testing::RunOptions run;
    run.program = program;
    run.args = {"update"};
    run.env = env;
    return testing::runProgram(run);
  }

  testing::TempDir dir;
  testing::LoopbackServer site;
  testing::EnvMap env;
  std::string installed;
  std::string original;
};

TEST_F(UpdateE2E, ReplacesTheInstalledToolBehindASymlinkAndShowsTheNewVersion) {
  publish(kRelease, sha256Hex(kRelease));
  // Started through a link: the file the link points at is what gets replaced.
  fs::create_directories(dir.file("links"));
  fs::create_symlink(installed, dir.file("links/kest-container"));

  auto r = update(dir.file("links/kest-container"));

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                       "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
  EXPECT_EQ(readFile(installed), kRelease);
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(dir.file("links/kest-container")));
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(entries(dir.file("bin")), std::vector<std::string>{installed});
}

TEST_F(UpdateE2E, NotFoundLeavesNoTemporaryFile) {
  site.on("GET", kReleasePath, testing::ScriptedReply{404, "404 page not found", "text/plain"});

  auto r = update(installed);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kHeader + "  ✕ Tải thất bại: HTTP 404\n");
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(readFile(installed), original);
}

TEST_F(UpdateE2E, DigestMismatchLeavesTheToolUntouched) {
  // 12 MiB of something that is not the published release.
  publish(std::string(12 * 1048576, 'z'), sha256Hex(kRelease));

  auto r = update(installed);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.out,
      kHeader + "  Đã tải: 12.0 MB\n  ✕ Checksum SHA-256 không khớp, file tải về bị hỏng hoặc bị thay đổi\n");
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(readFile(installed), original);
}

// The tool's directory really cannot be written: the tool runs as the user "nobody" (the tests
// run as root, who may write anywhere) from a directory owned by root. The fallback then runs
// sudo; this fake sudo records its arguments and refuses, as sudo does for a user without the
// right. (The sequence after a sudo that succeeds is covered by the in-process tests.)
TEST_F(UpdateE2E, UnwritableDirectoryFallsBackToSudoAndKeepsTheDownloadWhenRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the tool as another user";
  const char* setpriv = "/usr/bin/setpriv";
  if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv not installed";

  publish(kRelease, sha256Hex(kRelease));
  const std::string log = dir.file("log/sudo.log");
  dir.write("fakebin/sudo",
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$FAKE_SUDO_LOG\"\n"
            "echo \"Sorry, user nobody may not run sudo.\" >&2\nexit 1\n",
            0755);
  fs::create_directories(dir.file("log"));
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.file("fakebin"), fs::perms(0755));
  for (const char* open : {"tmp", "home", "log"}) fs::permissions(dir.file(open), fs::perms(0777));
  env["PATH"] = dir.file("fakebin") + ":/usr/bin:/bin";
  env["FAKE_SUDO_LOG"] = log;

  testing::RunOptions run;
  run.program = setpriv;
  run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", installed, "update"};
  run.env = env;
  auto r = testing::runProgram(run);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto temps = entries(dir.file("tmp"));
  ASSERT_EQ(temps.size(), 1u) << r.out;
  const std::string temp = temps[0];
  EXPECT_EQ(temp.rfind(dir.file("tmp/kest-container-update-"), 0), 0u) << temp;
  EXPECT_EQ(r.out, kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                       "\n  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " + temp + " " + installed +
                       "\n");
  EXPECT_NE(r.err.find("Sorry, user nobody may not run sudo."), std::string::npos) << r.err;
  EXPECT_EQ(readFile(log), "cp " + temp + " " + dir.file("bin/") + fs::path(temp).filename().string() + "\n");
  // The suggested command has what it needs: the verified release, executable.
  EXPECT_EQ(readFile(temp), kRelease);
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms(0755));
  EXPECT_EQ(readFile(installed), original);
  EXPECT_EQ(entries(dir.file("bin")), std::vector<std::string>{installed});
}

}  // namespace
}  // namespace kest
