// deploy and push with --detach and --wait-timeout, run through the command line: a detached
// command returns once the service accepted, without polling or progress; the wait lasts as
// long as it is told; a limit that is no positive duration is refused before anything is done.
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "cli/execute.h"
#include "core/session.h"
#include "core/settings.h"
#include "deploy/monitor.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const std::string kApps = "/api/container-apps";
const std::string kApp = kApps + "/a1";

json plans() {
  return json::array({{{"id", "p1"}, {"slug", "app-05x"}, {"name", "Starter"}, {"price_hourly", 100}}});
}

class WaitFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch.path() + "/project");
    world.env.vars["HOME"] = scratch.path();
    world.ctx.cwd = scratch.path() + "/project";
    testing::writeLoggedInConfig(scratch.path());
    world.ctx.http = http;
    http->replyData("GET", "/api/container-app-plans", plans());
    // For push: the project file, a Dockerfile and a docker that builds (deploy is given
    // --create, so that it makes a new app beside the recorded one).
    scratch.write("project/.kest.yml", "name: web\napp_id: a1\n");
    scratch.write("project/Dockerfile", "FROM scratch\n");
    world.procs.handler = [](const ProcessSpec& spec) {
      return testing::exited(0, spec.argv.size() > 1 && spec.argv[1] == "version" ? "27.0.1\n" : "");
    };
  }
  int run(const std::vector<std::string>& args) {
    Session session;
    return execute(world.ctx, session, args);
  }
  // The requests after the one that creates or redeploys the app.
  std::vector<std::string> requestsAfter(const std::string& method, const std::string& target) const {
    std::vector<std::string> after;
    bool seen = false;
    for (const auto& r : http->requests) {
      if (seen) after.push_back(r.method + " " + testing::FakeTransport::targetOf(r.url));
      if (r.method == method && testing::FakeTransport::targetOf(r.url) == target) seen = true;
    }
    EXPECT_TRUE(seen) << method << " " << target;
    return after;
  }

  testing::TempDir scratch;
  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
};

TEST_F(WaitFlagsTest, DetachedDeployReturnsOnceTheAppIsCreated) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"name", "web"}, {"state", "deploying"}});
  EXPECT_EQ(run({"deploy", "-i", "nginx", "-t", "1.27", "--plan", "app-05x", "--create", "--detach"}), 0);
  EXPECT_EQ(requestsAfter("POST", kApps), std::vector<std::string>{});
  EXPECT_TRUE(world.clock.sleeps.empty());
  const std::string out = world.out();
  EXPECT_EQ(out.find("⏳"), std::string::npos) << out;
  EXPECT_NE(out.find("  ✓ Service đã nhận deploy (--detach: không chờ app chạy)\n"
                     "  📱 App:      project\n"
                     "  🏷  Tag:      1.27\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Deploy thành công"), std::string::npos) << out;
  // The app is still written down for push.
  EXPECT_NE(testing::readFile(scratch.path() + "/project/.kest.yml").find("app_id: a1"), std::string::npos);
}

TEST_F(WaitFlagsTest, DetachedDeployDocumentIsTheAppAsCreated) {
  struct Case {
    json created;
    bool hasURL;
  };
  const Case cases[] = {{{{"id", "a1"}, {"state", "deploying"}}, false},
                        {{{"id", "a1"}, {"slug", "web"}, {"state", "deploying"}}, true}};
  for (const Case& c : cases) {
    world.term.stdoutText.clear();
    auto fresh = std::make_shared<testing::FakeTransport>();
    fresh->replyData("GET", "/api/container-app-plans", plans());
    fresh->replyData("POST", kApps, c.created);
    world.ctx.http = fresh;
    EXPECT_EQ(run({"deploy", "-i", "nginx", "--plan", "app-05x", "--create", "--detach", "-o", "json"}), 0);
    const json doc = json::parse(world.out(), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << world.out();
    EXPECT_EQ(doc["id"], "a1");
    EXPECT_EQ(doc["state"], "deploying");
    EXPECT_EQ(doc["image"], "nginx:latest");
    EXPECT_EQ(doc["plan"]["slug"], "app-05x");
    EXPECT_EQ(doc.contains("url"), c.hasURL) << doc.dump();
    if (c.hasURL) {
      EXPECT_EQ(doc["url"], "https://web." + std::string(settings::kAppDomain));
    }
    EXPECT_EQ(world.term.stderrText.find("📱 App:"), std::string::npos) << world.term.stderrText;
  }
}

TEST_F(WaitFlagsTest, DetachedPushReturnsOnceTheRedeployIsAccepted) {
  http->replyData("GET", kApp, {{"id", "a1"}, {"name", "web"}, {"slug", "web"}, {"state", "running"}});
  http->replyData("POST", kApp + "/deploy", {{"id", "a1"}, {"name", "web"}, {"state", "deploying"}});
  EXPECT_EQ(run({"push", "--detach"}), 0);
  EXPECT_EQ(requestsAfter("POST", kApp + "/deploy"), std::vector<std::string>{});
  EXPECT_TRUE(world.clock.sleeps.empty());
  const std::string out = world.out();
  EXPECT_EQ(out.find("⏳"), std::string::npos) << out;
  // The tag sent is the build's own.
  EXPECT_TRUE(
      std::regex_search(out, std::regex("  ✓ Service đã nhận deploy \\(--detach: không chờ app chạy\\)\n"
                                        "  📱 App:      web\n"
                                        "  🏷  Tag:      [0-9]{8}-[0-9]{6}-[0-9a-f]{7}\n")))
      << out;

  // The document is the app as the redeploy left it.
  world.term.stdoutText.clear();
  EXPECT_EQ(run({"push", "--detach", "-o", "json"}), 0);
  const json doc = json::parse(world.out(), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << world.out();
  EXPECT_EQ(doc["id"], "a1");
  EXPECT_EQ(doc["state"], "deploying");

  // A reply that names no app: the record read before the build.
  auto empty = std::make_shared<testing::FakeTransport>();
  empty->replyData("GET", kApp, {{"id", "a1"}, {"name", "web"}, {"slug", "web"}, {"state", "running"}});
  empty->replyData("POST", kApp + "/deploy", json::object());
  world.ctx.http = empty;
  world.term.stdoutText.clear();
  EXPECT_EQ(run({"push", "--detach", "-o", "json"}), 0);
  const json before = json::parse(world.out(), nullptr, false);
  ASSERT_TRUE(before.is_object()) << world.out();
  EXPECT_EQ(before["id"], "a1");
  EXPECT_EQ(before["name"], "web");
}

// An update of the recorded app returns too once the service took the redeploy; the project
// file names the image it was moved to.
TEST_F(WaitFlagsTest, ADetachedUpdateReturnsOnceTheRedeployIsAccepted) {
  http->replyData("GET", kApp, {{"id", "a1"}, {"name", "web"}, {"slug", "web"}, {"state", "running"}});
  http->replyData("POST", kApp + "/deploy", {{"id", "a1"}, {"name", "web"}, {"state", "deploying"}});
  EXPECT_EQ(run({"deploy", "-i", "nginx", "-t", "1.27", "--detach"}), 0) << world.out();
  EXPECT_EQ(requestsAfter("POST", kApp + "/deploy"), std::vector<std::string>{});
  EXPECT_TRUE(world.clock.sleeps.empty());
  const std::string out = world.out();
  EXPECT_NE(out.find("  🔄 Cập nhật app có sẵn: "), std::string::npos) << out;
  EXPECT_NE(out.find("  ✓ Service đã nhận deploy (--detach: không chờ app chạy)\n"
                     "  📱 App:      web\n"
                     "  🏷  Tag:      1.27\n"),
            std::string::npos)
      << out;
  EXPECT_NE(testing::readFile(scratch.path() + "/project/.kest.yml").find("tag: 1.27\n"), std::string::npos);
}

// The wait lasts as long as --wait-timeout says: the usual looks, the last one cut to the limit.
TEST_F(WaitFlagsTest, TheWaitEndsAtTheGivenLimit) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "web"}});
  http->replyData("POST", kApp + "/deploy", json::object());
  http->replyData("GET", kApp, {{"id", "a1"}, {"slug", "web"}, {"state", "deploying"}});
  const std::vector<std::string> commands[] = {
      {"deploy", "-i", "nginx", "--plan", "app-05x", "--create", "--wait-timeout", "10s"},
      {"push", "--wait-timeout=10s"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    world.clock.sleeps.clear();
    world.term.stdoutText.clear();
    EXPECT_EQ(run(args), 1);
    std::vector<milliseconds> expected(10, milliseconds(100));
    expected.insert(expected.end(),
                    {milliseconds(1000), milliseconds(2000), milliseconds(2000), milliseconds(4000)});
    EXPECT_EQ(world.clock.sleeps, expected);
    EXPECT_NE(world.out().find("(10s)\n  ⚠ Deploy đang chạy lâu."), std::string::npos) << world.out();
  }
}

TEST_F(WaitFlagsTest, ALimitThatIsNoPositiveDurationIsRefusedFirst) {
  for (const std::string command : {"deploy", "push"}) {
    for (const std::string given : {"0", "-5m", "abc", "", "10"}) {
      SCOPED_TRACE(command + " " + given);
      http->requests.clear();
      world.procs.calls.clear();
      world.term.stdoutText.clear();
      EXPECT_EQ(run({command, "--wait-timeout=" + given}), 1);
      EXPECT_EQ(world.out(), "  ✕ --wait-timeout cần thời gian lớn hơn 0 (vd: 90s, 5m): \"" + given + "\"\n");
      EXPECT_TRUE(http->requests.empty());
      EXPECT_TRUE(world.procs.calls.empty());
    }
  }
}

// The wait itself with a limit that is no whole number of its steps.
TEST(WaitLimitTest, TheScheduleIsCutAtTheLimit) {
  struct Case {
    milliseconds limit;
    std::vector<milliseconds> sleeps;
  };
  const Case cases[] = {
      {milliseconds(350), {milliseconds(100), milliseconds(100), milliseconds(100), milliseconds(50)}},
      {milliseconds(1500), std::vector<milliseconds>(10, milliseconds(100))},
      {milliseconds(90'000), {}},
  };
  for (const Case& c : cases) {
    auto http = std::make_shared<testing::FakeTransport>();
    http->replyData("GET", kApp, {{"id", "a1"}, {"state", "deploying"}});
    Client client{"http://kest.test/api", "tok", std::chrono::seconds(30), http};
    testing::FakeWorld world;
    int looks = 0;
    const DeployEnd end = waitForDeploy(
        world.ctx, client, "a1", [&](const std::string&, int) { ++looks; }, c.limit);
    EXPECT_EQ(end.result, DeployResult::TimedOut);
    milliseconds total{0};
    for (auto d : world.clock.sleeps) total += d;
    EXPECT_EQ(total, c.limit);
    EXPECT_EQ(looks, static_cast<int>(world.clock.sleeps.size()));
    if (!c.sleeps.empty()) {
      std::vector<milliseconds> first(
          world.clock.sleeps.begin(),
          world.clock.sleeps.begin() +
              static_cast<long>(std::min(c.sleeps.size(), world.clock.sleeps.size())));
      EXPECT_EQ(first, c.sleeps) << c.limit.count();
    } else {
      // 6 s of first looks, sixteen 5 s steps, and the last one cut to 4 s.
      EXPECT_EQ(world.clock.sleeps.size(), 13u + 17u);
      EXPECT_EQ(world.clock.sleeps.back(), milliseconds(4000));
    }
  }
}

}  // namespace
}  // namespace kest
