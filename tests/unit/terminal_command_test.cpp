// terminal against a scripted service: the address it prints, --output json for a script but
// not on a terminal, where the session may be opened, and the idle limit's flag.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/execute.h"
#include "core/session.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "raw_server.h"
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
  EXPECT_EQ(world.out(),
            "Terminal URL: wss://t.example/a1\nPod: web-0\n\nMở terminal trong browser hoặc dùng WebSocket "
            "client.\nWeb: " +
                std::string(settings::kDashboardURL) + "/apps/a1?tab=terminal\n");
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

// The session's address comes from the service's reply. Away from the API's host, or plain
// ws:// while the API is https, it is refused with one red line and status 1 before anything
// connects: a server stands at every address, so a connection would be seen there.
TEST_F(TerminalCommandTest, ASessionAwayFromTheApisHostIsNeverOpened) {
  testing::RawServer session({{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}});
  ASSERT_TRUE(session.started());
  const std::string port = std::to_string(session.port());
  // A service whose terminal reply names `wsUrl`.
  auto serve = [this](const std::string& wsUrl) {
    auto service = std::make_shared<testing::FakeTransport>();
    service->replyData("GET", "/api/container-apps?search=web",
                       json::array({{{"id", "a1"}, {"name", "web"}}}));
    service->replyData("POST", "/api/container-apps/a1/terminal", {{"ws_url", wsUrl}, {"pod", "web-0"}});
    world.ctx.http = service;
  };
  struct Case {
    std::string api;
    std::string wsUrl;
    std::string line;
  };
  const Case cases[] = {
      {"https://127.0.0.1:1/api", "ws://127.0.0.1:" + port + "/a1?session=1",
       "  ✕ Không mở được terminal: refusing the terminal address ws://127.0.0.1:" + port +
           "/a1: not wss:// while the API is https\n"},
      {"https://127.0.0.1:1/api", "wss://localhost:" + port + "/a1",
       "  ✕ Không mở được terminal: refusing the terminal address wss://localhost:" + port +
           "/a1: not on the API's host 127.0.0.1\n"},
      {"http://localhost:1/api", "ws://127.0.0.1:" + port + "/a1",
       "  ✕ Không mở được terminal: refusing the terminal address ws://127.0.0.1:" + port +
           "/a1: not on the API's host localhost\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wsUrl);
    scratch.write(".kest/config.json", R"({"api_endpoint":")" + c.api + R"(","token":"tok"})", 0600);
    serve(c.wsUrl);
    world.term.stdoutText.clear();
    Session fresh;
    EXPECT_EQ(execute(world.ctx, fresh, {"terminal", "web", "-c", "true"}), 1);
    EXPECT_EQ(world.out(), c.line);
  }
  EXPECT_EQ(session.connectionsAccepted(), 0);

  // On the API's host the same server is reached, and handed the token.
  scratch.write(".kest/config.json", R"({"api_endpoint":"http://127.0.0.1:1/api","token":"tok"})", 0600);
  serve("ws://127.0.0.1:" + port + "/a1");
  world.term.stdoutText.clear();
  Session last;
  EXPECT_EQ(execute(world.ctx, last, {"terminal", "web", "-c", "true"}), 1);
  EXPECT_EQ(world.out(), "  ✕ Không mở được terminal: handshake refused: 403 Forbidden\n");
  ASSERT_EQ(session.requests().size(), 1u);
  EXPECT_NE(session.requests()[0].find("Authorization: Bearer tok\r\n"), std::string::npos);
}

TEST_F(TerminalCommandTest, AnIdleLimitThatIsNoDurationIsRefusedBeforeAnyCall) {
  for (const char* given : {"soon", "60", "-1s"}) {
    SCOPED_TRACE(given);
    world.term.stdoutText.clear();
    http->requests.clear();
    Session fresh;
    EXPECT_EQ(execute(world.ctx, fresh, {"terminal", "web", "--idle-timeout", given}), 1);
    EXPECT_EQ(world.out(), "  ✕ --idle-timeout không hợp lệ: " + std::string(given) +
                               " (vd. 90s, 2m; 0: không giới hạn)\n");
    EXPECT_TRUE(http->requests.empty());
  }
}

}  // namespace
}  // namespace kest
