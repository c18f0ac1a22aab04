// terminal against a scripted service: the address it prints, and --output json for a script
// but not on a terminal.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/execute.h"
#include "core/session.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

using nlohmann::json;

// Scripts the two calls the command makes: a search that turns the name "web" into the id "a1",
// then a POST for that id. The transport is shared, so a second world can use the same script.
class TerminalCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeLoggedInConfig(scratch.path());
    world.env.vars["HOME"] = scratch.path();
    world.ctx.http = http;
    http->replyData("GET", "/api/container-apps?search=web", json::array({{{"id", "a1"}, {"name", "web"}}}));
    http->replyData("POST", "/api/container-apps/a1/terminal", reply);
  }

  const json reply = {{"ws_url", "wss://t.example/a1"}, {"pod", "web-0"}, {"token", "t"}};
  testing::TempDir scratch;
  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Session session;
};

TEST_F(TerminalCommandTest, TablePrintsTheAddress) {
  EXPECT_EQ(execute(world.ctx, session, {"terminal", "web"}), 0);
  // The address and pod come from the reply, while the web link is built from the id that the
  // search found.
  EXPECT_EQ(world.out(),
            "Terminal URL: wss://t.example/a1\nPod: web-0\n\nMở terminal trong browser hoặc dùng WebSocket "
            "client.\nWeb: " +
                std::string(settings::DashboardURL) + "/apps/a1?tab=terminal\n");
}

TEST_F(TerminalCommandTest, JsonGivesTheReplyToAScriptOnly) {
  EXPECT_EQ(execute(world.ctx, session, {"terminal", "web", "-o", "json"}), 0);
  // Compared as parsed values, so key order and layout do not matter.
  EXPECT_EQ(json::parse(world.out()), reply);

  // Typed at a terminal, the command is a conversation: no document, status 1, no call.
  testing::FakeWorld typed;
  typed.env.vars["HOME"] = scratch.path();
  typed.ctx.http = http;
  typed.term.inIsTerminal = true;
  typed.term.outIsTerminal = true;
  // Drops the calls of the first run, so the check at the end speaks for the second run alone.
  http->requests.clear();
  // Carries over nothing that the first run left in its session, such as the output flag.
  Session fresh;
  EXPECT_EQ(execute(typed.ctx, fresh, {"terminal", "web", "-o", "json"}), 1);
  EXPECT_EQ(typed.out(), "");
  // The refusal names the flag on standard error, while standard output stays empty.
  EXPECT_NE(typed.term.stderrText.find("--output json"), std::string::npos);
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace kest
