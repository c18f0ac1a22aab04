// releases against the real registry: two deploys of a project through kest-mock on the test
// engine, then the two builds listed newest first, the running one marked. Skipped, with the
// reason, when no engine is there (tests/support/real_engine.h).
#include <chrono>
#include <optional>
#include <string>

#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "real_engine.h"
#include "run_binary.h"
#include "running_mock.h"
#include "test_files.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBusyboxBase = "kest-test/busybox:static";

class ReleasesOnEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    engine = testing::realEngine({kBusyboxBase}, whyNot);
    // The registry outlives a test run: a name of this run's own starts with no releases.
    app = "rel-real-" + std::to_string(::getpid());
    if (!engine) GTEST_SKIP() << whyNot;
  }
  void TearDown() override {
    if (engine) testing::removeAppImages(*engine, app);
  }

  testing::RunResult tool(std::vector<std::string> args, const std::string& input = "") {
    return testing::runToolOn(*engine, std::move(args), home.path(), project.path(), input);
  }

  void writeProject(const std::string& page) {
    project.write("Dockerfile", std::string("FROM ") + kBusyboxBase +
                                    "\nCOPY index.html /www/index.html\nEXPOSE 8080\n"
                                    "CMD [\"sh\", \"-c\", \"exec httpd -f -p $PORT -h /www\"]\n");
    project.write(".dockerignore", ".env\n.kest.yml\n");
    project.write("index.html", page);
  }

  std::optional<testing::RealEngine> engine;
  std::string app;
  testing::TempDir home;
  testing::TempDir project;
};

TEST_F(ReleasesOnEngineTest, TwoDeploysAreListedNewestFirstWithTheRunningOneMarked) {
  testing::RunningMock mock(
      {"--deploy-delay-ms", "100", "--engine", engine->dockerHost(), "--registry", engine->registryHost()});
  ASSERT_FALSE(mock.url().empty());
  home.write(".kest/config.json", mock.configJson(), 0600);
  ASSERT_EQ(tool({"login", "--token", "kest_demo_token"}).exitCode, 0);

  writeProject("một\n");
  auto first = tool({"deploy", "--plan", "app-05x", "--name", app});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  writeProject("hai\n");
  auto second = tool({"deploy"});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;

  auto listed = tool({"releases", "-o", "json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  const auto document = nlohmann::json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(document.is_array()) << listed.out;
  ASSERT_EQ(document.size(), 2u) << listed.out;
  EXPECT_EQ(document[0]["current"], true) << listed.out;
  EXPECT_EQ(document[1]["current"], false) << listed.out;
  EXPECT_GE(document[0]["created"].get<std::string>(), document[1]["created"].get<std::string>());
  // The running one is the tag the last deploy wrote to .kest.yml.
  const std::string yml = testing::readFile(project.file(".kest.yml"));
  EXPECT_NE(yml.find(document[0]["tag"].get<std::string>()), std::string::npos) << yml;

  auto table = tool({"history"});
  ASSERT_EQ(table.exitCode, 0) << table.out << table.err;
  EXPECT_NE(table.out.find("●"), std::string::npos) << table.out;
  EXPECT_LT(table.out.find(document[0]["tag"].get<std::string>()),
            table.out.find(document[1]["tag"].get<std::string>()));
  tool({"destroy", app}, app + "\n");
}

}  // namespace
}  // namespace kest
