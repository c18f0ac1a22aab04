// doctor and setup run as a user runs them, with the fake docker program (or none) on PATH.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::readFile;

// The binary's doctor and setup output is checked against complete expected texts, with the
// service, the home and the project built around each run. PATH decides which docker is found, and
// the fake one's log shows how it was called. The stored configuration decides which service
// judges the token. The exit status is checked beside the text, because a script sees only that.
const std::string kFakeBin = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin";

TEST(DoctorE2E, VerdictFollowsDockerAndLogin) {
  struct Case {
    std::string name;
    bool dockerOnPath;
    bool daemonDown;
    bool project;  // .kest.yml and Dockerfile in the working directory
    std::string expected;
    int exitCode = 0;
    int userStatus = 200;  // the service's answer to the token; 0: nothing listens
    bool socketDenied = false;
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
           login + projectLines + os + "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n",
       1},
      {"docker absent", false, false, false,
       title + "  ✕ Docker: chưa cài\n    Chạy: kest-container setup\n" + login + noProjectLines + os +
           "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n",
       1},
      {"socket refused", true, false, true,
       title +
           "  ⚠ Docker: v27.0.1 (không có quyền dùng docker socket)\n"
           "    Thêm user vào group docker: sudo usermod -aG docker $USER\n"
           "    Rồi logout/login lại hoặc chạy: newgrp docker\n" +
           login + projectLines + os + "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n",
       1, 200, true},
      {"token refused", true, false, true,
       title + "  ✓ Docker: v27.0.1\n" +
           "  ✕ Đăng nhập: token bị từ chối (unauthorized: token expired or invalid. Run: kest-container "
           "login)\n    Chạy: kest-container login --token YOUR_TOKEN\n" +
           projectLines + os + "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n",
       1, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer service;
    ASSERT_TRUE(service.started()) << service.error();
    service.on("GET", "/api/user", {c.userStatus, R"({"data":{"email":"an@kest.test"}})"});
    testing::TempDir home;
    home.write(".kest/config.json",
               R"({"token":"tok","email":"an@kest.test","api_endpoint":")" + service.url() + R"(/api"})",
               0600);
    testing::TempDir project;
    if (c.project) {
      project.write(".kest.yml", "name: web\napp_id: 7c9e6679-7425-40de-944b-e07fc1f90ae7\n", 0600);
      project.write("Dockerfile", "FROM nginx:alpine\n");
    }
    auto env = testing::baseEnvironment(home.path());
    // Only the fake docker's directory, or none at all, so a real docker never answers.
    env["PATH"] = c.dockerOnPath ? kFakeBin + ":/usr/bin:/bin" : project.path();
    if (c.daemonDown) env["FAKE_DOCKER_MISSING_DAEMON"] = "1";
    if (c.socketDenied) env["FAKE_DOCKER_SOCKET_DENIED"] = "1";
    env["FAKE_DOCKER_LOG"] = home.file("docker.log");

    auto r = testing::runBinary({"doctor"}, env, "", project.path());

    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.expected);
    // A refused socket is known from the version command alone.
    const std::string calls = c.socketDenied ? "version --format {{.Client.Version}}\n" : bothCalls;
    EXPECT_EQ(readFile(home.file("docker.log")), c.dockerOnPath ? calls : "");
  }
}

// A service that cannot be reached is a failed login check with its reason; with --output
// json the same verdict is the document's, and standard output holds nothing else.
TEST(DoctorE2E, AnUnreachableServiceFailsTheLoginCheck) {
  int freePort = 0;
  {
    // The inner block ends the server before the binary runs. Its port number outlives it, giving
    // an address where a connection should be refused at once.
    testing::LoopbackServer closed;  // its port is free again once it is gone
    freePort = closed.port();
  }
  testing::TempDir home;
  home.write(".kest/config.json",
             R"({"token":"tok","email":"an@kest.test","api_endpoint":"http://127.0.0.1:)" +
                 std::to_string(freePort) + R"(/api"})",
             0600);
  auto env = testing::baseEnvironment(home.path());
  env["PATH"] = kFakeBin + ":/usr/bin:/bin";

  // Docker is found and the missing project files only warn, so the exit status of 1 comes from
  // the login check.
  auto r = testing::runBinary({"doctor"}, env, "", home.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("  ✕ Đăng nhập: không kiểm tra được token (request failed: "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n"), std::string::npos);

  auto json = testing::runBinary({"doctor", "-o", "json"}, env, "", home.path());
  EXPECT_EQ(json.exitCode, 1);
  // Parsing throws on anything but one JSON document, so a stray line of text before or after it
  // would fail the test.
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["ok"], false);
  // The checks are a list whose order matters: login comes second, after docker. Stopping here
  // keeps the next two expectations from judging some other check.
  ASSERT_EQ(doc["checks"][1]["name"], "login");
  EXPECT_EQ(doc["checks"][1]["ok"], false);
  EXPECT_NE(doc["checks"][1]["detail"].get<std::string>().find("request failed"), std::string::npos);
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
  // Setup asks only for the version and never calls info, so its message says that docker is
  // installed, not that the daemon runs.
  EXPECT_EQ(readFile(home.file("docker.log")), "version\n");
}

}  // namespace
}  // namespace kest
