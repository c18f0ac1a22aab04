// The deploy monitor against a scripted service and a fake clock: the polls, the updating
// progress line, the three endings and the success block.
#include "deploy/monitor.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "commands/deploy_texts.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"

namespace kest {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const std::string kApp = "/api/container-apps/a1";
const std::string kDashboard = std::string(settings::kDashboardURL) + "/apps/a1";
const std::string kTimeout = "\n  ⚠ Deploy đang chạy lâu. Kiểm tra dashboard.\n";
const std::string kSuccessLine = "  ✓ Deploy thành công! (7 ngày dùng thử miễn phí)";

json appIn(const std::string& state) {
  return {{"id", "a1"}, {"name", "web"}, {"slug", "web"}, {"state", state}};
}

std::string successBlock(const std::string& urlLine) {
  return "\n" + kSuccessLine + "\n\n" + urlLine + "  📊 Dashboard: " + kDashboard +
         "\n\n  Cập nhật code:  kest-container push\n  Xem logs:       kest-container logs\n\n";
}

// The waits before each look, in milliseconds, of a wait that runs to the end: 100 ten times,
// 1000, 2000, 2000, then 5000 until the last, cut to 4000 so that the last look lands at 120 s.
std::vector<int> fullSchedule() {
  std::vector<int> delays(10, 100);
  delays.insert(delays.end(), {1000, 2000, 2000});
  for (int i = 0; i < 22; ++i) delays.push_back(5000);
  delays.push_back(4000);
  return delays;
}

// The seconds shown after each of the first `polls` looks: the waits summed, rounded up.
std::string progressLines(const std::string& state, int polls) {
  std::string out;
  int elapsed = 0;
  for (int i = 0; i < polls; ++i) {
    elapsed += fullSchedule().at(static_cast<size_t>(i));
    out += "\r  ⏳ " + state + "... (" + std::to_string((elapsed + 999) / 1000) + "s)";
  }
  return out;
}

class MonitorTest : public ::testing::Test {
 protected:
  // The wait with its lines, as deploy and push show it.
  DeployEnd wait(const std::string& slug = "web") {
    return watchDeploy(world.ctx, client, "a1", slug, kSuccessLine);
  }
  // The clock slept the schedule's first `count` waits.
  void expectScheduleSlept(size_t count) {
    const std::vector<int> schedule = fullSchedule();
    ASSERT_EQ(world.clock.sleeps.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(world.clock.sleeps[i], milliseconds(schedule[i])) << i;
  }

  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Client client{"http://kest.test/api", "tok", std::chrono::seconds(30), http};
  testing::FakeWorld world;
};

TEST_F(MonitorTest, DeployingTwiceThenRunning) {
  http->replyData("GET", kApp, appIn("deploying"));
  http->replyData("GET", kApp, appIn("deploying"));
  http->replyData("GET", kApp, appIn("running"));
  // The fresh read after the running state brings the address.
  json fresh = appIn("running");
  fresh["external_url"] = "https://web.example.test";
  http->replyData("GET", kApp, fresh);
  const DeployEnd end = wait();
  EXPECT_EQ(end.outcome(), Outcome::Ok);
  EXPECT_EQ(end.app.raw, fresh);  // the app as it ended, for the JSON document
  EXPECT_EQ(appURL(end.app), "https://web.example.test");
  EXPECT_EQ(world.out(), progressLines("deploying", 2) + successBlock("  🌐 URL: https://web.example.test\n"));
  EXPECT_EQ(http->requests.size(), 4u);
  for (const auto& call : http->calls()) EXPECT_EQ(call, "GET " + kApp);
  expectScheduleSlept(3);
}

// With --output json the command prints the document instead of the success block.
TEST_F(MonitorTest, JsonModeShowsNoSuccessBlock) {
  http->replyData("GET", kApp, appIn("running"));
  world.ctx.jsonOutput = true;
  const DeployEnd end = wait();
  EXPECT_EQ(end.outcome(), Outcome::Ok);
  EXPECT_EQ(end.app.id, "a1");
  EXPECT_EQ(world.out(), "");
  EXPECT_EQ(http->requests.size(), 2u);  // the poll and the fresh read
}

TEST_F(MonitorTest, EachPollSleepsBeforeItsRequest) {
  std::vector<size_t> requestsAtSleep;
  world.clock.onSleep = [&] { requestsAtSleep.push_back(http->requests.size()); };
  http->replyData("GET", kApp, appIn(""));
  http->replyData("GET", kApp, appIn("running"));
  wait();
  EXPECT_EQ(requestsAtSleep, (std::vector<size_t>{0, 1}));
}

TEST_F(MonitorTest, FailureStatesEndAtOnceWithTheSlug) {
  for (std::string state : {"failed", "error"}) {
    testing::FakeWorld w;
    auto t = std::make_shared<testing::FakeTransport>();
    Client c("http://kest.test/api", "tok", std::chrono::seconds(30), t);
    t->replyData("GET", kApp, appIn(state));
    const DeployEnd end = watchDeploy(w.ctx, c, "a1", "my-slug", kSuccessLine);
    EXPECT_EQ(end.outcome(), Outcome::Failed) << state;
    EXPECT_EQ(w.out(), "\n  ✕ Deploy thất bại. Xem: kest-container logs my-slug\n") << state;
    EXPECT_EQ(t->requests.size(), 2u) << state;  // the poll and the logs, which are not to be had
    EXPECT_EQ(w.clock.sleeps.size(), 1u) << state;
  }
}

// Ctrl-C in the shell stops the poll's call: the wait ends there, neither timed out nor
// failed, with no logs read and no more looks; the progress line is ended for the prompt.
TEST_F(MonitorTest, AnInterruptedPollEndsTheWaitAtOnce) {
  http->replyData("GET", kApp, appIn("deploying"));
  http->fail("GET", kApp, "interrupted", ErrorKind::Interrupted);
  const DeployEnd end = wait();
  EXPECT_EQ(end.result, DeployResult::Interrupted);
  EXPECT_EQ(end.outcome(), Outcome::Failed);
  EXPECT_FALSE(end.logs);
  EXPECT_EQ(world.out(), progressLines("deploying", 1) + "\n");
  EXPECT_EQ(http->requests.size(), 2u);
  expectScheduleSlept(2);
}

TEST_F(MonitorTest, FailureAfterProgressStartsOnANewLine) {
  world.ctx.color = true;
  http->replyData("GET", kApp, appIn("building"));
  http->replyData("GET", kApp, appIn("failed"));
  wait();
  EXPECT_EQ(world.out(),
            "\r  ⏳ building... (1s)\n\x1b[31m  ✕ Deploy thất bại. Xem: kest-container logs web\n\x1b[0m");
}

TEST_F(MonitorTest, StatesAreComparedExactly) {
  // "Running" is not "running": the wait runs into the timeout.
  http->replyData("GET", kApp, appIn("Running"));
  EXPECT_EQ(wait().outcome(), Outcome::Failed);
  EXPECT_EQ(world.out(), progressLines("Running", 36) + kTimeout);
  EXPECT_EQ(http->requests.size(), 37u);  // 36 polls and the logs
  expectScheduleSlept(36);
}

// A quick deploy is seen at once; a slow one is still given exactly two minutes.
TEST_F(MonitorTest, LooksSoonAtFirstThenEveryFiveSecondsUntilTwoMinutes) {
  http->replyData("GET", kApp, appIn("deploying"));
  EXPECT_EQ(wait().outcome(), Outcome::Failed);
  const auto& sleeps = world.clock.sleeps;
  ASSERT_EQ(sleeps.size(), 36u);
  std::vector<milliseconds> first(10, milliseconds(100));
  first.insert(first.end(), {milliseconds(1000), milliseconds(2000), milliseconds(2000), milliseconds(5000)});
  EXPECT_EQ(std::vector<milliseconds>(sleeps.begin(), sleeps.begin() + 14), first);
  EXPECT_EQ(sleeps.back(), milliseconds(4000));
  milliseconds total{0};
  for (auto d : sleeps) total += d;
  EXPECT_EQ(total, milliseconds(120'000));
  const std::string out = world.out();
  EXPECT_EQ(out.rfind(progressLines("deploying", 10) +
                          "\r  ⏳ deploying... (2s)\r  ⏳ deploying... (4s)\r  ⏳ deploying... (6s)"
                          "\r  ⏳ deploying... (11s)\r  ⏳ deploying... (16s)",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("(111s)\r  ⏳ deploying... (116s)\r  ⏳ deploying... (120s)" + kTimeout),
            std::string::npos)
      << out;
}

TEST_F(MonitorTest, FailingRequestsAreSilentPolls) {
  http->fail("GET", kApp, "connection refused");
  world.ctx.color = true;
  wait();
  EXPECT_EQ(world.out(), "\x1b[33m" + kTimeout + "\x1b[0m");
  EXPECT_EQ(http->requests.size(), 37u);
  expectScheduleSlept(36);
}

TEST_F(MonitorTest, ErrorRepliesAlsoUseUpPolls) {
  for (int i = 0; i < 23; ++i) http->reply("GET", kApp, 502, "Bad Gateway");
  http->replyData("GET", kApp, appIn("running"));
  wait();
  EXPECT_EQ(world.out(), successBlock("  🌐 URL: https://web." + std::string(settings::kAppDomain) + "\n"));
  EXPECT_EQ(http->requests.size(), 25u);  // 24 polls and the fresh read
}

TEST_F(MonitorTest, UndecodableDataIsAnUnknownState) {
  http->reply("GET", kApp, 200, R"({"status":"success","data":"<html>"})");
  http->reply("GET", kApp, 200, R"({"status":"success","data":{"state":42}})");
  http->replyData("GET", kApp, appIn("running"));
  wait();
  const std::string out = world.out();
  EXPECT_EQ(out.substr(0, std::string("\r  ⏳ ... (1s)\r  ⏳ ... (1s)").size()),
            "\r  ⏳ ... (1s)\r  ⏳ ... (1s)");
}

TEST_F(MonitorTest, RunningWithoutUrlOrSlugStillShowsTheDashboard) {
  http->replyData("GET", kApp, json{{"id", "a1"}, {"state", "running"}});
  wait("");
  EXPECT_EQ(world.out(), successBlock(""));
  EXPECT_EQ(world.out().find("URL:"), std::string::npos);
}

TEST_F(MonitorTest, RunningReplyWithoutIdStillNamesThePolledApp) {
  http->replyData("GET", kApp, json{{"state", "running"}, {"slug", "web"}});
  wait();
  EXPECT_EQ(world.out(), successBlock("  🌐 URL: https://web." + std::string(settings::kAppDomain) + "\n"));
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kApp, "GET " + kApp}));
}

TEST_F(MonitorTest, SuccessBlockInColour) {
  world.ctx.color = true;
  ContainerApp app;
  app.id = "a1";
  app.externalUrl = "https://web.example.test";
  printDeploySuccess(world.ctx, app, kSuccessLine);
  EXPECT_EQ(world.out(),
            "\n\x1b[32m  ✓ Deploy thành công! (7 ngày dùng thử miễn phí)\n\x1b[0m\n"
            "  🌐 URL: \x1b[36mhttps://web.example.test\x1b[0m\n"
            "  📊 Dashboard: \x1b[36m" +
                kDashboard +
                "\x1b[0m\n"
                "\n  Cập nhật code:  kest-container push\n  Xem logs:       kest-container logs\n\n");
}

TEST_F(MonitorTest, TheFreshReadMergesItsRecordOverThePassedOne) {
  ContainerApp app;
  app.id = "a1";
  app.slug = "old-slug";
  app.externalUrl = "https://old.example.test";
  // Replies to the calls below, in order.
  http->replyData("GET", kApp, json{{"external_url", "https://new.example.test"}});
  http->replyData("GET", kApp, json{{"slug", "fresh"}, {"external_url", nullptr}});
  http->replyData("GET", kApp, json{{"slug", "fresh"}, {"external_url", ""}});
  http->fail("GET", kApp, "timeout");

  // The reply's external_url replaces the passed one.
  EXPECT_EQ(appURL(refreshedApp(client, app)), "https://new.example.test");
  // A null member is no member: the passed URL stays.
  EXPECT_EQ(appURL(refreshedApp(client, app)), "https://old.example.test");
  // An empty URL in the reply is a member present: it replaces, and the slug takes over.
  EXPECT_EQ(appURL(refreshedApp(client, app)), "https://fresh." + std::string(settings::kAppDomain));
  // A failed read keeps the app as it was passed.
  const ContainerApp same = refreshedApp(client, app);
  EXPECT_EQ(same.slug, "old-slug");
  EXPECT_EQ(same.externalUrl, "https://old.example.test");
}

// The wait itself prints nothing: it says how the deploy ended and hands each look that saw
// neither end to the caller, which shows it in its own words.
TEST_F(MonitorTest, TheWaitPrintsNothingAndReportsWhatItSaw) {
  struct Case {
    std::vector<json> polls;  // the last one repeats
    DeployResult result;
    std::vector<std::pair<std::string, int>> progress;
  };
  json running = appIn("running");
  running["external_url"] = "https://web.example.test";
  const std::vector<Case> cases = {
      {{appIn("queued"), appIn("building"), running, running},
       DeployResult::Running,
       {{"queued", 1}, {"building", 1}}},
      {{appIn("building"), appIn("failed")}, DeployResult::Failed, {{"building", 1}}},
      {{appIn("error")}, DeployResult::Failed, {}},
  };
  for (const Case& c : cases) {
    testing::FakeWorld w;
    auto t = std::make_shared<testing::FakeTransport>();
    Client polled("http://kest.test/api", "tok", std::chrono::seconds(30), t);
    for (const json& poll : c.polls) t->replyData("GET", kApp, poll);
    t->replyData("GET", kApp + "/logs?lines=30", {{"logs", "one\ntwo\n"}});
    std::vector<std::pair<std::string, int>> seen;
    const DeployEnd end = waitForDeploy(w.ctx, polled, "a1", [&](const std::string& state, int elapsed) {
      seen.emplace_back(state, elapsed);
    });
    EXPECT_EQ(end.result, c.result);
    EXPECT_EQ(seen, c.progress);
    EXPECT_EQ(w.out(), "");
    EXPECT_EQ(w.term.stderrText, "");
    if (c.result == DeployResult::Running) {
      EXPECT_EQ(end.outcome(), Outcome::Ok);
      EXPECT_EQ(end.app.externalUrl, "https://web.example.test");
      EXPECT_FALSE(end.logs);
    } else {
      EXPECT_EQ(end.outcome(), Outcome::Failed);
      EXPECT_EQ(end.logs, (std::vector<std::string>{"one", "two"}));
    }
  }

  // Two minutes of a state that never ends: timed out, with the logs.
  http->replyData("GET", kApp, appIn("deploying"));
  http->replyData("GET", kApp + "/logs?lines=30", {{"logs", "slow\n"}});
  int looks = 0;
  const DeployEnd slow = waitForDeploy(world.ctx, client, "a1", [&](const std::string&, int) { ++looks; });
  EXPECT_EQ(slow.result, DeployResult::TimedOut);
  EXPECT_EQ(looks, 36);
  EXPECT_EQ(slow.logs, std::vector<std::string>{"slow"});
  EXPECT_EQ(world.out(), "");
}

TEST(DecodeOverTest, PresentMembersReplaceTheRest) {
  ContainerApp base;
  base.id = "a1";
  base.name = "web";
  base.state = "deploying";
  base.port = 8080;
  base.replicas = 2;
  base.plan = AppPlan{"Starter", 500, 512};
  auto merged = decodeContainerAppOver(base, json::parse(R"({
    "name": "web-2", "state": null, "port": "x", "replicas": 3, "image": "img",
    "plan": {"memory": 1024}, "unknown": true
  })"));
  EXPECT_EQ(merged.id, "a1");
  EXPECT_EQ(merged.name, "web-2");
  EXPECT_EQ(merged.state, "deploying");
  EXPECT_EQ(merged.port, 8080);
  EXPECT_EQ(merged.replicas, 3);
  EXPECT_EQ(merged.image, "img");
  ASSERT_TRUE(merged.plan);
  EXPECT_EQ(merged.plan->name, "Starter");
  EXPECT_EQ(merged.plan->cpu, 500);
  EXPECT_EQ(merged.plan->memory, 1024);

  // Data that is no object changes nothing.
  for (const auto& value :
       {json(nullptr), json("text"), json::array({1}), json::parse("x", nullptr, false)}) {
    auto same = decodeContainerAppOver(base, value);
    EXPECT_EQ(same.name, "web");
    EXPECT_EQ(same.port, 8080);
  }
}

}  // namespace
}  // namespace kest
