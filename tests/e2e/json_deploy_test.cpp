// --output json and the exit statuses of deploy and the account commands, run as a script runs
// them: the real binary against kest-mock, with the fake docker where a build is needed.
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kFakeBin = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin";
const std::string kToken = "kest_demo_token";

// Every path under `dir`, relative to it.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    paths.insert(fs::relative(entry.path(), dir).string());
  return paths;
}

// The environment of a CI job: no configuration file, the token and the endpoint in variables.
testing::EnvMap ciEnvironment(const std::string& home, const testing::RunningMock& mock) {
  auto env = testing::baseEnvironment(home);
  env["KEST_TOKEN"] = kToken;
  env["KEST_API_ENDPOINT"] = mock.url() + "/api";
  return env;
}

// The README's CI job, each run on a fresh checkout (no .kest.yml): the first run creates the
// app, the second updates it, and the account has one app.
TEST(JsonDeployE2E, TheCiExampleRunTwiceUpdatesTheAppItCreated) {
  testing::RunningMock mock({"--deploy-delay-ms", "0"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  json docs[2];
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    testing::TempDir checkout;
    fs::create_directories(checkout.path() + "/web");
    auto r = testing::runBinary({"deploy", "--app", "web", "-i", "nginx", "-t", run == 0 ? "v1" : "v2",
                                 "--plan", "app-05x", "-o", "json"},
                                ciEnvironment(home.path(), mock), "", checkout.path() + "/web");
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    docs[run] = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(docs[run].is_object()) << r.out;
    EXPECT_EQ(docs[run]["created"], run == 0) << r.out;
    EXPECT_EQ(docs[run]["state"], "running");
    EXPECT_NE(r.err.find(run == 0 ? "  ✨ Tạo app mới\n" : "  🔄 Cập nhật app có sẵn: web\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(docs[1]["id"], docs[0]["id"]);
  EXPECT_EQ(docs[1]["image_tag"], "v2");
  auto apps = testing::runBinary({"apps", "-o", "json"}, ciEnvironment(home.path(), mock), "", home.path());
  const json list = json::parse(apps.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << apps.out;
  EXPECT_EQ(list.size(), 1u) << apps.out;
}

TEST(JsonDeployE2E, ACiJobDeploysListsAndDestroysWithoutAConfigurationFile) {
  testing::RunningMock mock({"--deploy-delay-ms", "0"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  const auto before = listing(home.path());

  auto r = testing::runBinary({"deploy", "-i", "nginx", "--plan", "app-05x", "-o", "json"},
                              ciEnvironment(home.path(), mock), "", project.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["state"], "running");
  ASSERT_TRUE(doc["url"].is_string());
  EXPECT_FALSE(doc["url"].get<std::string>().empty());
  EXPECT_EQ(doc["plan"]["slug"], "app-05x");
  EXPECT_EQ(doc["image"], "nginx:latest");
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // The progress went to standard error.
  EXPECT_NE(r.err.find("Kest Container Deploy"), std::string::npos);

  // The rest of the job: list the apps, then remove the one deployed without a prompt.
  const std::string name = doc.value("name", "");
  ASSERT_FALSE(name.empty()) << r.out;
  auto apps =
      testing::runBinary({"apps", "-o", "json"}, ciEnvironment(home.path(), mock), "", project.path());
  EXPECT_EQ(apps.exitCode, 0) << apps.err;
  const json list = json::parse(apps.out);
  ASSERT_TRUE(list.is_array()) << apps.out;
  ASSERT_EQ(list.size(), 1u) << apps.out;
  EXPECT_EQ(list[0]["name"], name);
  auto destroyed = testing::runBinary({"destroy", name, "-y", "-o", "json"}, ciEnvironment(home.path(), mock),
                                      "", project.path());
  EXPECT_EQ(destroyed.exitCode, 0) << destroyed.err;
  const json gone = json::parse(destroyed.out);
  EXPECT_EQ(gone["deleted"], name);
  EXPECT_EQ(gone["id"], doc["id"]);
  auto after =
      testing::runBinary({"apps", "-o", "json"}, ciEnvironment(home.path(), mock), "", project.path());
  EXPECT_EQ(json::parse(after.out), json::array());

  // Nothing was written under HOME: the token stays in the environment.
  EXPECT_EQ(listing(home.path()), before);
}

// docker's own output is progress like the tool's: on standard output in a table run, on
// standard error with --output json, where standard output is the document's alone.
TEST(JsonDeployE2E, DockerOutputKeepsOffTheDocument) {
  testing::RunningMock mock({"--deploy-delay-ms", "0"});
  ASSERT_FALSE(mock.url().empty());
  for (bool jsonMode : {true, false}) {
    SCOPED_TRACE(jsonMode ? "json" : "table");
    testing::TempDir home;
    testing::TempDir project;
    project.write("Dockerfile", "FROM nginx:alpine\nEXPOSE 80\n");
    auto env = ciEnvironment(home.path(), mock);
    env["PATH"] = kFakeBin + ":/usr/bin:/bin";
    // Each run makes an app of its own: the service refuses a name twice.
    std::vector<std::string> args{"deploy", "--plan", "app-05x", "--name",
                                  jsonMode ? "web-json" : "web-table"};
    if (jsonMode) args.insert(args.end(), {"-o", "json"});

    auto r = testing::runBinary(args, env, "", project.path());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string buildLine = "#1 [internal] load build definition from Dockerfile";
    const std::string pushLine = "The push refers to repository";
    if (jsonMode) {
      const json doc = json::parse(r.out);  // nothing but the document
      // The build's own tag, made of the time and the project's digest (no work tree here).
      const std::string tag = doc.value("tag", "");
      EXPECT_TRUE(std::regex_match(tag, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{7}"))) << tag;
      EXPECT_NE(doc["image"].get<std::string>().find("/web-json:" + tag), std::string::npos) << doc.dump();
      EXPECT_NE(r.err.find(buildLine), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(pushLine), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find(buildLine), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(pushLine), std::string::npos) << r.out;
    }
  }
}

TEST(JsonDeployE2E, ExitStatusesAndDocumentsOfTheAccountCommands) {
  testing::RunningMock mock({"--deploy-delay-ms", "0", "--payment-delay-ms", "0", "--chat-chunk-ms", "0"});
  ASSERT_FALSE(mock.url().empty());
  const struct {
    std::vector<std::string> args;
    std::string stdinText;
    bool loggedIn;  // KEST_TOKEN set (to a token the service takes, or else to "wrong")
    std::string token = kToken;
    int status;
    // For status 0 with --output json: checks the document.
    std::function<void(const json&)> document;
  } cases[] = {
      {{"version", "-o", "json"},
       "",
       false,
       kToken,
       0,
       [](const json& d) {
         EXPECT_TRUE(d["version"].is_string());
         EXPECT_TRUE(d["os"].is_string());
         EXPECT_TRUE(d["arch"].is_string());
       }},
      {{"balance", "-o", "json"},
       "",
       true,
       kToken,
       0,
       [](const json& d) { EXPECT_TRUE(d["account"]["balance"].is_number()); }},
      {{"whoami", "-o", "json"},
       "",
       true,
       kToken,
       0,
       [](const json& d) { EXPECT_TRUE(d["email"].is_string()); }},
      {{"whoami", "-o", "json"}, "", false, kToken, 4, nullptr},
      {{"whoami"}, "", true, "wrong", 4, nullptr},
      {{"topup", "200000", "-o", "json"},
       "",
       true,
       kToken,
       0,
       [](const json& d) {
         EXPECT_EQ(d["amount"], 200000);
         EXPECT_TRUE(d["order"]["transfer_content"].is_string());
         ASSERT_TRUE(d["vietqr"].is_string());
         EXPECT_TRUE(d["vietqr"].get<std::string>().starts_with("000201"));
       }},
      {{"topup"}, "", true, kToken, 2, nullptr},
      {{"topup", "-o", "json"}, "", true, kToken, 2, nullptr},
      {{"topup"}, "5000\n", true, kToken, 1, nullptr},
      {{"topup", "200000"}, "", true, "wrong", 4, nullptr},
      {{"chat", "-o", "json"}, "", true, kToken, 1, nullptr},
      {{"chat", "làm sao deploy?", "-o", "json"},
       "",
       true,
       kToken,
       0,
       [](const json& d) {
         EXPECT_TRUE(d["answer"].is_string());
         EXPECT_FALSE(d["answer"].get<std::string>().empty());
         EXPECT_TRUE(d["commands"].is_array());
       }},
      {{"chat", "hello"}, "", false, kToken, 4, nullptr},
      {{"login", "-o", "json"}, "", false, kToken, 1, nullptr},
      {{"deploy", "-i", "nginx", "--plan", "nope", "-o", "json"}, "", true, kToken, 1, nullptr},
      {{"deploy", "-i", "nginx", "--plan", "app-05x"}, "", true, "wrong", 4, nullptr},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line + "token=" + (c.loggedIn ? c.token : "none"));
    testing::TempDir home;
    testing::TempDir project;
    auto env = testing::baseEnvironment(home.path());
    env["KEST_API_ENDPOINT"] = mock.url() + "/api";
    if (c.loggedIn) env["KEST_TOKEN"] = c.token;
    auto r = testing::runBinary(c.args, env, c.stdinText, project.path());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    const bool jsonMode = c.args.back() == "json";
    if (!jsonMode) continue;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");  // a failure prints its line on standard error, no document
      EXPECT_NE(r.err, "");
      continue;
    }
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    if (c.document) c.document(json::parse(r.out));
  }
}

}  // namespace
}  // namespace kest
