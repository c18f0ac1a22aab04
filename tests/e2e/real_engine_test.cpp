// The main job for real: the built tool deploys a project from source to kest-mock, which runs
// it on a real container engine, after pushing it to a real registry on loopback
// (scripts/engine). Skipped, with the reason, when no engine is there: scripts/test sets
// KEST_TEST_DOCKER_HOST and KEST_TEST_REGISTRY_HOST after `scripts/engine start` succeeded and
// `scripts/base-images` made the busybox base.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "real_engine.h"
#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

// The plain-Dockerfile base scripts/base-images builds from the host's busybox-static.
constexpr const char* kBusyboxBase = "kest-test/busybox:static";

class RealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    engine = testing::realEngine({kBusyboxBase}, whyNot);
    if (!engine) GTEST_SKIP() << whyNot;
  }

  testing::RunResult docker(const std::vector<std::string>& args) { return engine->docker(args); }

  // The tool as a user runs it in the project, its docker and registry the test engine's.
  testing::RunResult tool(std::vector<std::string> args, const std::string& input = "") {
    return testing::runToolOn(*engine, std::move(args), home.path(), project.path(), input);
  }

  std::vector<std::string> mockArguments() const {
    return {"--deploy-delay-ms",  "100",        "--engine",
            engine->dockerHost(), "--registry", engine->registryHost()};
  }

  // A project with its own Dockerfile: busybox's httpd serving index.html on $PORT, after one
  // line of its own on standard output.
  void writeProject(const std::string& page) {
    project.write(
        "Dockerfile",
        std::string("FROM ") + kBusyboxBase +
            "\nCOPY index.html /www/index.html\nEXPOSE 8080\n"
            "CMD [\"sh\", \"-c\", \"echo serving on port $PORT; exec httpd -f -v -p $PORT -h /www\"]\n");
    project.write(".dockerignore", ".env\n.kest.yml\n");
    project.write("index.html", page);
  }

  std::optional<testing::RealEngine> engine;
  testing::TempDir home;
  testing::TempDir project;
  testing::TempDir dockerConfig;
};

// The page at `url`, asked for until it is `want` or about ten seconds have passed.
std::string pageAt(const std::string& url, const std::string& want) {
  std::smatch parts;
  static const std::regex kUrl(R"(^http://127\.0\.0\.1:(\d+)$)");
  if (!std::regex_match(url, parts, kUrl)) return "not a loopback URL: " + url;
  std::string last;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto answer = testing::getWhenAnswering(std::stoi(parts[1]), "/", 2s)) last = answer->body;
    if (last == want) break;
    std::this_thread::sleep_for(200ms);
  }
  return last;
}

std::string urlIn(const std::string& out) {
  std::smatch found;
  static const std::regex kLine(R"(🌐 URL: (http://127\.0\.0\.1:\d+))");
  return std::regex_search(out, found, kLine) ? found[1].str() : std::string();
}

TEST_F(RealEngineTest, ADockerfileProjectIsBuiltPushedRunAndServed) {
  testing::RunningMock mock(mockArguments());
  ASSERT_FALSE(mock.url().empty());
  home.write(".kest/config.json", mock.configJson(), 0600);
  ASSERT_EQ(tool({"login", "--token", "kest_demo_token"}).exitCode, 0);

  writeProject("<h1>xin chào</h1>\n");
  auto deployed = tool({"deploy", "--plan", "app-05x", "--name", "hello-real"});
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("  ✓ Push thành công!"), std::string::npos) << deployed.out;
  const std::string url = urlIn(deployed.out);
  ASSERT_FALSE(url.empty()) << deployed.out;
  EXPECT_EQ(pageAt(url, "<h1>xin chào</h1>\n"), "<h1>xin chào</h1>\n");

  // A change and push: the same address serves the new page.
  project.write("index.html", "<h1>phiên bản 2</h1>\n");
  auto pushed = tool({"push"});
  ASSERT_EQ(pushed.exitCode, 0) << pushed.out << pushed.err;
  EXPECT_EQ(pageAt(url, "<h1>phiên bản 2</h1>\n"), "<h1>phiên bản 2</h1>\n");

  // Back to the first release: the same address serves the first page again.
  auto rolled = tool({"rollback", "--yes"});
  ASSERT_EQ(rolled.exitCode, 0) << rolled.out << rolled.err;
  EXPECT_NE(rolled.out.find("  ✓ Rollback thành công!"), std::string::npos) << rolled.out;
  EXPECT_EQ(pageAt(url, "<h1>xin chào</h1>\n"), "<h1>xin chào</h1>\n");

  // The server's own output, and a command inside its container.
  auto logs = tool({"logs", "-n", "50"});
  EXPECT_EQ(logs.exitCode, 0) << logs.err;
  EXPECT_NE(logs.out.find("serving on port 8080"), std::string::npos) << logs.out;
  auto inside = tool({"terminal", "hello-real", "-c", "cat /etc/hostname"});
  ASSERT_EQ(inside.exitCode, 0) << inside.out << inside.err;
  std::smatch host;
  ASSERT_TRUE(std::regex_search(inside.out, host, std::regex("([0-9a-f]{12})"))) << inside.out;
  auto running = docker({"ps", "-q", "--no-trunc"});
  EXPECT_NE(running.out.find(host[1].str()), std::string::npos)
      << "the command ran in a container of the app";

  // destroy removes the container.
  auto destroyed = tool({"destroy", "hello-real"}, "hello-real\n");
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.out << destroyed.err;
  auto left = docker({"ps", "-a", "-q", "--no-trunc"});
  EXPECT_EQ(left.out.find(host[1].str()), std::string::npos) << left.out;
  testing::removeAppImages(*engine, "hello-real");
}

// The registry's password is the user's token: a token the registry does not know is refused
// by the registry itself, and deploy ends with its push failure and status 1.
TEST_F(RealEngineTest, AWrongRegistryPasswordFailsThePush) {
  std::vector<std::string> args = mockArguments();
  args.insert(args.end(), {"--token", "kest_not_the_registry_password"});
  testing::RunningMock mock(args);
  ASSERT_FALSE(mock.url().empty());
  home.write(".kest/config.json", mock.configJson(), 0600);
  ASSERT_EQ(tool({"login", "--token", "kest_not_the_registry_password"}).exitCode, 0);

  writeProject("refused\n");
  auto deployed = tool({"deploy", "--plan", "app-05x", "--name", "refused-real"});
  EXPECT_EQ(deployed.exitCode, 1) << deployed.out << deployed.err;
  EXPECT_NE(deployed.out.find("  ✕ Push thất bại"), std::string::npos) << deployed.out;
  EXPECT_EQ(deployed.out.find("Deploy thành công"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(project.file(".kest.yml")));
  testing::removeAppImages(*engine, "refused-real");
}

}  // namespace
}  // namespace kest
