// doctor and setup run as a user runs them, with the fake docker program (or none) on PATH.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "run_binary.h"

namespace kest {
namespace {

using testing::readFile;

const std::string kFakeBin = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin";

TEST(DoctorE2E, VerdictFollowsDockerAndLogin) {
  struct Case {
    std::string name;
    bool dockerOnPath;
    bool daemonDown;
    bool project;  // .kest.yml and Dockerfile in the working directory
    std::string expected;
  };
  const std::string bothCalls = "version --format {{.Client.Version}}\ninfo\n";
  const std::string title = "\n🩺 Kest Container Doctor\n\n";
  const std::string projectLines =
      "  ✓ App config: web (ID: 7c9e6679)\n"
      "  ✓ Dockerfile: có\n";
  const std::string noProjectLines =
      "  ⚠ App config: chưa có .kest.yml (chạy deploy trước)\n"
      "  ⚠ Dockerfile: chưa có (sẽ auto-generate khi deploy)\n";
  const std::string login = "  ✓ Đăng nhập: an@kest.test\n";
  const std::string os = "  ℹ OS: linux/amd64\n";
  const Case cases[] = {
      {"all in order", true, false, true,
       title + "  ✓ Docker: v27.0.1\n" + login + projectLines + os + "\n  Tất cả OK! Sẵn sàng deploy.\n\n"},
      {"no project yet", true, false, false,
       title + "  ✓ Docker: v27.0.1\n" + login + noProjectLines + os + "\n  Tất cả OK! Sẵn sàng deploy.\n\n"},
      {"daemon down", true, true, true,
       title +
           "  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n    Khởi động Docker Desktop hoặc: sudo systemctl start "
           "docker\n" +
           login + projectLines + os + "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n"},
      {"docker absent", false, false, false,
       title + "  ✕ Docker: chưa cài\n    Chạy: kest-container setup\n" + login + noProjectLines + os +
           "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    home.write(".kest/config.json", R"({"token":"tok","email":"an@kest.test"})", 0600);
    testing::TempDir project;
    if (c.project) {
      project.write(".kest.yml", "name: web\napp_id: 7c9e6679-7425-40de-944b-e07fc1f90ae7\n", 0600);
      project.write("Dockerfile", "FROM nginx:alpine\n");
    }
    auto env = testing::baseEnvironment(home.path());
    // Only the fake docker's directory, or none at all, so a real docker never answers.
    env["PATH"] = c.dockerOnPath ? kFakeBin + ":/usr/bin:/bin" : project.path();
    if (c.daemonDown) env["FAKE_DOCKER_MISSING_DAEMON"] = "1";
    env["FAKE_DOCKER_LOG"] = home.file("docker.log");

    auto r = testing::runBinary({"doctor"}, env, "", project.path());

    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(readFile(home.file("docker.log")), c.dockerOnPath ? bothCalls : "");
  }
}

TEST(DoctorE2E, SetupWithDockerInstalledOnlySaysSo) {
  testing::TempDir home;
  auto env = testing::baseEnvironment(home.path());
  env["PATH"] = kFakeBin + ":/usr/bin:/bin";
  env["FAKE_DOCKER_LOG"] = home.file("docker.log");

  auto r = testing::runBinary({"setup"}, env);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n⚙️  Kest Container Setup\n\n  ✓ Docker đã cài rồi!\n\n");
  EXPECT_EQ(readFile(home.file("docker.log")), "version\n");
}

}  // namespace
}  // namespace kest
