// A whole user journey against the local emulator: the real binary and the real kest-mock.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run_binary.h"

extern char** environ;

namespace kest {
namespace {

// kest-mock on a free loopback port, stopped (SIGTERM) when the object goes away.
class MockService {
 public:
  MockService() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {KEST_MOCK_BINARY, "--port", "0", "--deploy-delay-ms", "500", nullptr};
    if (::posix_spawn(&pid_, KEST_MOCK_BINARY, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The first line names the address; read it byte by byte, bounded.
    std::string line;
    char c;
    while (line.size() < 200 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) == 0) url_ = line.substr(prefix.size());
  }
  ~MockService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

TEST(Journey, LoginDeployManageAndDestroyAgainstTheEmulator) {
  MockService mock;
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  home.write(".kest/config.json", R"({"api_endpoint":")" + mock.url() + R"(/api"})", 0600);
  auto env = testing::baseEnvironment(home.path());
  auto run = [&](std::vector<std::string> args, const std::string& input = "") {
    auto r = testing::runBinary(args, env, input, project.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };

  EXPECT_NE(run({"login", "--token", "kest_demo_token"}).find("✓ Đăng nhập thành công bằng API Token!"),
            std::string::npos);
  std::string deployed =
      run({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "shop"});
  EXPECT_NE(deployed.find("✓ Deploy thành công!"), std::string::npos) << deployed;
  EXPECT_NE(deployed.find("https://shop."), std::string::npos);

  EXPECT_NE(run({"apps"}).find("│ shop │ ● running"), std::string::npos);
  run({"env", "set", "GREETING=xin chào", "MODE=demo"});
  std::string vars = run({"env", "list"});
  EXPECT_NE(vars.find("GREETING=xin chào\n"), std::string::npos) << vars;
  EXPECT_NE(vars.find("MODE=demo\n"), std::string::npos);
  EXPECT_NE(run({"status"}).find("Pods ("), std::string::npos);
  EXPECT_EQ(run({"scale", "3", "shop"}), "✓ Scaled shop → 3 replicas\n");
  EXPECT_NE(run({"info", "shop"}).find("  Replicas:  3\n"), std::string::npos);

  EXPECT_NE(run({"destroy", "shop"}, "nope\n").find("Hủy bỏ"), std::string::npos);
  EXPECT_NE(run({"destroy", "shop"}, "shop\n").find("✓ Đã xóa shop"), std::string::npos);
  // The emulator's state now has no app.
  EXPECT_EQ(run({"apps"}), "Chưa có app nào. Tạo mới: kest-container deploy\n");
}

}  // namespace
}  // namespace kest
