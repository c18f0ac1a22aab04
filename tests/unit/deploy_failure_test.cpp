// A deploy that does not end running explains itself: the app's last log lines under a heading
// and the next steps, or in JSON mode the same lines in the command's document.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "cli/execute.h"
#include "commands/deploy_texts.h"
#include "core/session.h"
#include "core/settings.h"
#include "deploy/monitor.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kApps = "/api/container-apps";
const std::string kApp = kApps + "/a1";
const std::string kLogs = kApp + "/logs?lines=30";
const std::string kFailed = "\n  ✕ Deploy thất bại. Xem: kest-container logs web\n";
const std::string kTimeout = "\n  ⚠ Deploy đang chạy lâu. Kiểm tra dashboard.\n";
const std::string kNextSteps =
    "\n  Theo dõi: kest-container logs -f web · Hỏi AI: kest-container chat \"why did my deploy fail?\"\n";

json appIn(const std::string& state) {
  return {{"id", "a1"}, {"name", "web"}, {"slug", "web"}, {"state", state}};
}

// The service's last `count` lines of a crashing app, as the logs call gives them.
Lines crashLines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) lines.push_back("2026-01-05T08:30:00Z crash line " + std::to_string(i));
  return lines;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

struct Watch {
  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Client client{"http://kest.test/api", "tok", std::chrono::seconds(30), http};

  DeployEnd wait() { return watchDeploy(world.ctx, client, "a1", "web", "  ✓ Deploy thành công!"); }
};

TEST(DeployFailureLogs, EveryEndingThatIsNotRunningShowsTheLastLinesAndTheNextSteps) {
  const struct {
    std::string state;
    std::string endLine;
  } cases[] = {{"failed", kFailed}, {"error", kFailed}, {"deploying", kTimeout}};
  const Lines lines = crashLines(30);
  std::string shown = "\n  ─── 30 dòng log cuối ───\n";
  for (const auto& line : lines) shown += "    " + line + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Watch w;
    w.http->replyData("GET", kApp, appIn(c.state));
    w.http->replyData("GET", kLogs, {{"logs", joined(lines)}, {"lines", 30}});
    const DeployEnd end = w.wait();
    EXPECT_EQ(end.outcome(), Outcome::Failed);
    EXPECT_EQ(end.logs, std::optional<Lines>(lines));
    const std::string out = w.world.out();
    const std::string tail = c.endLine + shown + kNextSteps;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(w.http->calls().back(), "GET " + kLogs);
  }
}

// The heading counts the lines there are, and the lines keep no control of theirs: an escape
// sequence is shown as text, a colour only when the tool prints colour.
TEST(DeployFailureLogs, LinesAreCountedAndSanitised) {
  const std::string logs = "boot\n\x1b]2;pwned\x07title\n\x1b[31mred\n";
  for (bool color : {false, true}) {
    SCOPED_TRACE(color);
    Watch w;
    w.world.ctx.color = color;
    w.http->replyData("GET", kApp, appIn("failed"));
    w.http->replyData("GET", kLogs, {{"logs", logs}});
    w.wait();
    const std::string out = w.world.out();
    EXPECT_NE(out.find("  ─── 3 dòng log cuối ───"), std::string::npos) << out;
    EXPECT_NE(out.find("    boot\n    \\x1b]2;pwned\\x07title\n"), std::string::npos) << out;
    EXPECT_NE(out.find(color ? "    \x1b[31mred\x1b[0m\n" : "    red\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b]"), std::string::npos) << out;
  }
}

// Logs that cannot be had add nothing to the failure line; an empty log is no failure of the
// call, so the caller still gets its (empty) lines.
TEST(DeployFailureLogs, NoLogsToShowAddsNothing) {
  const struct {
    std::string what;
    std::function<void(testing::FakeTransport&)> script;
    std::optional<Lines> logs;
  } cases[] = {
      {"call fails", [](auto& t) { t.fail("GET", kLogs, "connection refused"); }, std::nullopt},
      {"server error", [](auto& t) { t.reply("GET", kLogs, 500, R"({"message":"boom"})"); }, std::nullopt},
      {"data is no object", [](auto& t) { t.replyData("GET", kLogs, "nope"); }, std::nullopt},
      {"no lines yet",
       [](auto& t) {
         t.replyData("GET", kLogs, {{"logs", ""}});
       },
       Lines{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watch w;
    w.http->replyData("GET", kApp, appIn("failed"));
    c.script(*w.http);
    const DeployEnd end = w.wait();
    EXPECT_EQ(end.outcome(), Outcome::Failed);
    EXPECT_EQ(end.logs, c.logs);
    EXPECT_EQ(w.world.out(), kFailed);
  }
}

// A deploy that runs reads no logs.
TEST(DeployFailureLogs, ARunningDeployReadsNoLogs) {
  Watch w;
  w.http->replyData("GET", kApp, appIn("running"));
  w.http->replyData("GET", kLogs, {{"logs", "x\n"}});
  const DeployEnd end = w.wait();
  EXPECT_EQ(end.outcome(), Outcome::Ok);
  EXPECT_FALSE(end.logs);
  EXPECT_EQ(w.http->unusedRoutes(), std::vector<std::string>{"GET " + kLogs});
}

// deploy and push with --output json: the document of the app that failed, its logs as text,
// still status 1; nothing of the logs on standard error, where the progress goes.
class JsonFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch.path() + "/project");
    world.env.vars["HOME"] = scratch.path();
    world.ctx.cwd = scratch.path() + "/project";
    testing::writeLoggedInConfig(scratch.path());
    world.ctx.http = http;
    http->replyData(
        "GET", "/api/container-app-plans",
        json::array({{{"id", "p1"}, {"slug", "app-05x"}, {"name", "Starter"}, {"price_hourly", 100}}}));
    // For push: the project file, a Dockerfile and a docker that builds.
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

  testing::TempDir scratch;
  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
};

TEST_F(JsonFailureTest, DeployAndPushGiveTheFailedAppWithItsLogs) {
  const std::string logs = "Error: Cannot find module '/app/server.js'\n\x1b[31mNode.js v20\x1b[0m\n";
  const Lines lines = {"Error: Cannot find module '/app/server.js'", "\x1b[31mNode.js v20\x1b[0m"};
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "web"}});
  http->replyData("POST", kApp + "/deploy", json::object());
  http->replyData("GET", kApp, appIn("failed"));
  http->replyData("GET", kLogs, {{"logs", logs}});
  const std::vector<std::string> commands[] = {
      {"deploy", "-i", "nginx", "--plan", "app-05x", "--create", "-o", "json"}, {"push", "-o", "json"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    world.term.stdoutText.clear();
    world.term.stderrText.clear();
    EXPECT_EQ(run(args), 1);
    const json doc = json::parse(world.out(), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << world.out();
    EXPECT_EQ(doc["id"], "a1");
    EXPECT_EQ(doc["state"], "failed");
    EXPECT_EQ(doc["url"], "https://web." + std::string(settings::kAppDomain)) << doc.dump();
    EXPECT_EQ(doc["logs"], json(lines));  // as the service sent them, escapes and all
    if (args[0] == "deploy") {
      EXPECT_EQ(doc["plan"]["slug"], "app-05x");
      EXPECT_EQ(doc["image"], "nginx:latest");
    }
    EXPECT_NE(world.term.stderrText.find("  ✕ Deploy thất bại."), std::string::npos);
    EXPECT_EQ(world.term.stderrText.find("dòng log cuối"), std::string::npos) << world.term.stderrText;
    EXPECT_EQ(world.term.stderrText.find("Cannot find module"), std::string::npos);
  }
}

TEST_F(JsonFailureTest, LogsThatCannotBeReadLeaveTheMemberOut) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "web"}});
  http->replyData("GET", kApp, appIn("error"));
  http->reply("GET", kLogs, 500, "{}");
  EXPECT_EQ(run({"deploy", "-i", "nginx", "--plan", "app-05x", "--create", "-o", "json"}), 1);
  const json doc = json::parse(world.out(), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << world.out();
  EXPECT_EQ(doc["state"], "error");
  EXPECT_FALSE(doc.contains("logs"));
}

}  // namespace
}  // namespace kest
