// Every command that names an app by a word, against a service whose search finds only a
// near miss ("web" finds "web2"): the commands that change an app refuse it and send nothing,
// the commands that only read take it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kSearch = "/api/container-apps?search=web";
const std::string kRefusal = "✕ Không tìm thấy app: web\n  Có thể bạn muốn: web2\n";

struct Use {
  std::string command;
  Words words;
};

// A logged-in user in a directory without .kest.yml; docker answers everything. Every input
// line a command might read says yes.
class AppResolutionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
  }

  // Runs the command in a fresh world whose search finds `found`; returns the transport.
  std::shared_ptr<testing::FakeTransport> run(const Use& use, const json& found) {
    auto http = std::make_shared<testing::FakeTransport>();
    http->replyData("GET", kSearch, found);
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    world->ctx.http = http;
    world->term.input = "web2\ny\n1\n";
    world->procs.handler = [](const ProcessSpec& spec) {
      ProcessResult r;
      r.started = true;
      r.exitCode = 0;
      if (spec.argv.size() > 1 && spec.argv[1] == "version") r.output = "27.0.1\n";
      return r;
    };
    Session session;
    testing::runCommand(world->ctx, session, use.command, use.words);
    return http;
  }

  testing::TempDir scratch;
  std::string root;
  std::unique_ptr<testing::FakeWorld> world;
};

const json kNearMiss =
    json::array({{{"id", "w2"}, {"name", "web2"}, {"slug", "web2"}, {"state", "running"}}});

TEST_F(AppResolutionCommandTest, CommandsThatChangeAnAppSendNothingForANearMiss) {
  const Use uses[] = {
      {"start", {"web"}},         {"stop", {"web"}},       {"restart", {"web"}},
      {"destroy", {"web"}},       {"scale", {"2", "web"}}, {"upgrade", {"web"}},
      {"ssl", {"web"}},           {"terminal", {"web"}},   {"domain add", {"a.example", "web"}},
      {"domain remove", {"web"}}, {"push", {"web"}},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.command);
    auto http = run(use, kNearMiss);
    EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kSearch});
    const std::string out = world->out();
    ASSERT_GE(out.size(), kRefusal.size()) << out;
    EXPECT_EQ(out.substr(out.size() - kRefusal.size()), kRefusal);
  }
}

TEST_F(AppResolutionCommandTest, CommandsThatOnlyReadTakeTheSingleResult) {
  const Use uses[] = {
      {"info", {"web"}},  {"logs", {"web"}}, {"status", {"web"}},
      {"usage", {"web"}}, {"open", {"web"}}, {"env list", {"web"}},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.command);
    run(use, kNearMiss);
    EXPECT_EQ(world->out().find("Không tìm thấy app"), std::string::npos) << world->out();
    EXPECT_NE(world->out(), "");
  }
}

// With the exact app among the results, a change goes to it and not to the first result.
TEST_F(AppResolutionCommandTest, StopWebStopsWebNotWeb2) {
  const json found = json::array({{{"id", "w2"}, {"name", "web2"}}, {{"id", "w1"}, {"name", "web"}}});
  auto http = std::make_shared<testing::FakeTransport>();
  http->replyData("GET", kSearch, found);
  http->replyData("POST", "/api/container-apps/w1/stop", json::object());
  testing::FakeWorld w;
  w.env.vars["HOME"] = root + "/home";
  w.ctx.cwd = root + "/project";
  w.ctx.http = http;
  Session session;
  testing::runCommand(w.ctx, session, "stop", {"web"});
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kSearch, "POST /api/container-apps/w1/stop"}));
  EXPECT_EQ(w.out(), "Đang dừng... web...\n✓ Stop: web\n");
}

}  // namespace
}  // namespace kest
