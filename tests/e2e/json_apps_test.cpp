// The built binary's --output json documents of the app commands against the real kest-mock:
// standard output is one JSON document, exit statuses are those a script can rely on.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

using nlohmann::json;

// Runs app commands as separate processes against a fresh emulator for each test and compares the
// parsed JSON, not the text. Commands that should succeed go through document(), which adds the
// output flag and checks the exit status; those expected to fail go through run(), which leaves
// the judging to the test. The life-cycle test carries the app's id from the first listing to the
// deletion, so its steps depend on their order.
class JsonAppsJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mock.url().empty());
    // The token is put straight into the configuration, so no test here has to log in first.
    home.write(".kest/config.json",
               R"({"api_endpoint":")" + mock.url() + R"(/api","token":"kest_demo_token"})", 0600);
    env = testing::baseEnvironment(home.path());
  }
  testing::RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::runBinary(args, env, input, project.path());
  }
  // The document of a command that succeeds: exit 0, and standard output parses whole.
  json document(std::vector<std::string> args) {
    // The caller's arguments come by value, so the flag can be appended here without touching the
    // caller's list.
    args.insert(args.end(), {"-o", "json"});
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    // With exceptions turned off, bad input gives a discarded value instead of a throw, so the
    // next check can print the raw output.
    json parsed = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << r.out;
    return parsed;
  }

  testing::RunningMock mock;
  testing::TempDir home;
  testing::TempDir project;
  testing::EnvMap env;
};

TEST_F(JsonAppsJourney, DocumentsOfOneAppsLife) {
  auto deployed = run({"deploy", "-i", "nginx", "--plan", "app-05x", "--name", "shop"});
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out << deployed.err;

  json apps = document({"apps"});
  ASSERT_TRUE(apps.is_array());
  // Exactly one app can be expected because the fixture, and the emulator in it, is built anew for
  // each test.
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0]["name"], "shop");
  // Kept for the later comparisons; the conversion throws if the id is not a string.
  const std::string id = apps[0]["id"];

  json info = document({"info", "shop"});
  EXPECT_EQ(info["id"], id);
  EXPECT_EQ(info["plan"]["slug"], "app-05x");

  EXPECT_EQ(document({"scale", "2", "shop"})["replicas"], 2);
  // Comparing the whole object also catches a variable that nobody set.
  EXPECT_EQ(document({"env", "set", "GREETING=xin chào"}), (json{{"GREETING", "xin chào"}}));
  EXPECT_EQ(document({"env", "list", "shop"}), (json{{"GREETING", "xin chào"}}));

  json status = document({"status", "shop"});
  EXPECT_EQ(status["app"]["id"], id);
  EXPECT_TRUE(status["metrics"].contains("pods"));

  json logs = document({"logs", "shop", "-n", "5"});
  EXPECT_EQ(logs["app"], "shop");
  ASSERT_TRUE(logs["lines"].is_array());
  EXPECT_FALSE(logs["lines"].empty());
  // Five is an upper bound: a young app may have fewer lines, but the check above wants at least
  // one.
  EXPECT_LE(logs["lines"].size(), 5u);

  EXPECT_EQ(document({"upgrade", "shop", "--plan", "app-1x"})["plan"]["slug"], "app-1x");

  // Without an answer the deletion is not done: status 2, the hint on standard error.
  auto unanswered = run({"destroy", "shop", "-o", "json"});
  EXPECT_EQ(unanswered.exitCode, 2);
  EXPECT_EQ(unanswered.out, "");
  EXPECT_NE(unanswered.err.find("kest-container destroy shop --yes"), std::string::npos) << unanswered.err;

  // The id must equal the one listed at the start, which ties the deletion to the same app rather
  // than to its name alone.
  EXPECT_EQ(document({"destroy", "shop", "--yes"}), (json{{"deleted", "shop"}, {"id", id}}));
  EXPECT_EQ(document({"apps"}), json::array());

  // Called through run() because document() would record the expected exit status 1 as a failure.
  auto gone = run({"info", "shop", "-o", "json"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, "✕ Không tìm thấy app: shop\n");
}

TEST_F(JsonAppsJourney, ARefusedTokenIsStatusFourWithNothingOnStandardOutput) {
  // Replaces the file that SetUp wrote, keeping the endpoint, so the token is the only difference.
  home.write(".kest/config.json", R"({"api_endpoint":")" + mock.url() + R"(/api","token":"wrong"})", 0600);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"apps", "-o", "json"}, {"info", "shop", "-o", "json"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("unauthorized"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kest
