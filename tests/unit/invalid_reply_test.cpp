// Replies the tool cannot read: a body that is not JSON, data of the wrong type, a body larger
// than the tool keeps. Each must be an error printed like a failed call, never an empty result
// ("👤  ()", "Chưa có app nào", "Không tìm thấy app").
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "cli/execute.h"
#include "core/session.h"
#include "fake_context.h"
#include "loopback_server.h"
#include "raw_server.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::LoopbackServer;
using testing::RawServer;
using testing::ScriptedReply;
using namespace std::chrono_literals;

// A logged-in user whose configuration points at a loopback server.
class InvalidReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    scratch.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})");
    world.env.vars["HOME"] = scratch.path();
    world.ctx.cwd = scratch.path();
  }

  std::string run(const std::string& command, const std::vector<std::string>& words) {
    world.term.stdoutText.clear();
    testing::runCommand(world.ctx, session, command, words);
    return world.out();
  }

  LoopbackServer server;
  testing::TempDir scratch;
  testing::FakeWorld world;
  Session session;
};

TEST_F(InvalidReplyTest, UnreadableRepliesAreErrorsNotEmptyResults) {
  struct Case {
    std::string name;
    std::string body;
    // The message after "invalid response: " for a command reading an object (whoami) and
    // one reading a list (apps, info's search).
    std::string objectError;
    std::string listError;
  };
  const std::string truncated = "parse error at line 1, column ";
  const std::vector<Case> cases = {
      {"truncated JSON", R"({"status":"Success","data":{"name":"An","email")", truncated, truncated},
      {"lone surrogate", R"({"status":"Success","data":[{"name":"\ud800"}]})", truncated, truncated},
      {"list where an object belongs", R"({"data":[{"name":"An"}]})",
       "expected an object as data, found a list", ""},
      {"object where a list belongs", R"({"data":{"name":"An","id":"a1"}})", "",
       "expected a list as data, found an object"},
      {"string data", R"({"data":"An"})", "expected an object as data, found a string",
       "expected a list as data, found a string"},
      {"number data", R"({"data":42})", "expected an object as data, found a number",
       "expected a list as data, found a number"},
      {"not JSON at all", "<html>502 Bad Gateway</html>", truncated, truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.on("GET", "/api/user", ScriptedReply{200, c.body});
    server.on("GET", "/api/container-apps", ScriptedReply{200, c.body});

    const std::string whoami = run("whoami", {});
    if (!c.objectError.empty()) {
      EXPECT_TRUE(whoami.starts_with("✕ Lỗi: invalid response: " + c.objectError)) << whoami;
      EXPECT_EQ(whoami.find('\n'), whoami.size() - 1) << "one line: " << whoami;
      EXPECT_EQ(whoami.find("👤"), std::string::npos) << whoami;
    }

    for (const auto& [command, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"apps", {}}, {"info", {"web"}}, {"info", {}}}) {
      const std::string out = run(command, words);
      if (!c.listError.empty()) {
        EXPECT_TRUE(out.starts_with("✕ invalid response: " + c.listError)) << command << ": " << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << command << " prints one line: " << out;
      }
      EXPECT_EQ(out.find("Chưa có app nào"), std::string::npos) << command << ": " << out;
      EXPECT_EQ(out.find("Không tìm thấy app"), std::string::npos) << command << ": " << out;
    }
  }
}

// Null data, absent data, and null or unknown members still read leniently as empty.
TEST_F(InvalidReplyTest, NullDataAndNullMembersStillReadAsEmpty) {
  for (const std::string body : {R"({"data":null})", R"({"status":"Success"})", R"({"status":"success"})"}) {
    SCOPED_TRACE(body);
    server.on("GET", "/api/user", ScriptedReply{200, body});
    server.on("GET", "/api/container-apps", ScriptedReply{200, body});
    EXPECT_EQ(run("whoami", {}), "👤  ()\n💰 Số dư: 0đ\n");
    EXPECT_EQ(run("apps", {}), "Chưa có app nào. Tạo mới: kest-container deploy\n");
  }
  server.on(
      "GET", "/api/user",
      ScriptedReply{200, R"({"data":{"name":null,"email":"a@b.vn","account":{"balance":null},"extra":{}}})"});
  EXPECT_EQ(run("whoami", {}), "👤  (a@b.vn)\n💰 Số dư: 0đ\n");
}

// A member the command prints, sent in another form, is an unreadable reply: one line naming
// it and status 1, never a blank or a zero with status 0.
TEST_F(InvalidReplyTest, AMistypedMemberIsAnErrorNamingIt) {
  struct Case {
    std::string command;
    std::vector<std::string> words;
    std::string route;
    std::string body;
    std::string line;
  };
  const std::string apps = R"({"status":"success","data":[{"id":"a1","name":"web"}]})";
  const std::vector<Case> cases = {
      {"balance",
       {},
       "/api/user",
       R"({"data":{"account":{"balance":"lots"}}})",
       "✕ invalid response: balance is a string, expected a number\n"},
      {"whoami",
       {},
       "/api/user",
       R"({"data":{"name":["An"]}})",
       "✕ Lỗi: invalid response: name is a list, expected a string\n"},
      {"apps",
       {},
       "/api/container-apps",
       R"({"data":[{"id":"a1","name":["web"]}]})",
       "✕ invalid response: name is a list, expected a string\n"},
      {"info",
       {"web"},
       "/api/container-apps",
       R"({"data":[{"id":"a1","name":"web","port":"eighty"}]})",
       "✕ invalid response: port is a string, expected a number\n"},
      {"status",
       {"web"},
       "/api/container-apps/a1/metrics",
       R"({"data":{"cpu_percent":"high"}})",
       "✕ invalid response: cpu_percent is a string, expected a number\n"},
      {"plans",
       {},
       "/api/container-app-plans",
       R"({"data":[{"slug":"a","price_hourly":"cheap"}]})",
       "✕ invalid response: price_hourly is a string, expected a number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    server.on("GET", "/api/container-apps", ScriptedReply{200, apps});
    server.on("GET", c.route, ScriptedReply{200, c.body});
    world.term.stdoutText.clear();
    EXPECT_EQ(testing::runCommand(world.ctx, session, c.command, c.words), Outcome::Failed);
    EXPECT_EQ(world.out(), c.line);
  }
}

// A reply whose envelope says it failed is a failed call at any HTTP status: its message on
// one red line and status 1, never "no apps", 0đ or an empty document.
TEST_F(InvalidReplyTest, AFailureEnvelopeIsAFailedCall) {
  const std::string failed = R"({"status":"error","message":"Tài khoản bị khóa","data":null})";
  server.on("GET", "/api/user", ScriptedReply{200, failed});
  server.on("GET", "/api/container-apps", ScriptedReply{200, failed});
  server.on("GET", "/api/container-app-plans",
            ScriptedReply{200, R"({"status":"Error","message":"Tài khoản bị khóa"})"});
  const std::string line = "✕ API error (200): Tài khoản bị khóa\n";
  for (const auto& [command, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"apps", {}}, {"balance", {}}, {"info", {"web"}}, {"plans", {}}}) {
    SCOPED_TRACE(command);
    world.term.stdoutText.clear();
    EXPECT_EQ(testing::runCommand(world.ctx, session, command, words), Outcome::Failed);
    EXPECT_EQ(world.out(), line);
  }
  world.term.stdoutText.clear();
  testing::runCommand(world.ctx, session, "whoami", {});
  EXPECT_EQ(world.out(), "✕ Lỗi: API error (200): Tài khoản bị khóa\n");

  // In JSON mode: no document, the line on standard error, status 1.
  testing::FakeWorld json;
  json.env = world.env;
  json.ctx.cwd = world.ctx.cwd;
  Session jsonSession;
  EXPECT_EQ(execute(json.ctx, jsonSession, {"apps", "-o", "json"}), 1);
  EXPECT_EQ(json.term.stdoutText, "");
  EXPECT_EQ(json.term.stderrText, line);
}

TEST(ReplySizeTest, TheDefaultLimitIs64MiB) {
  EXPECT_EQ(kMaxReplyBytes, std::uint64_t{64} * 1024 * 1024);
  EXPECT_EQ(Client("http://127.0.0.1:1", "t").maxReplyBytes, kMaxReplyBytes);
  EXPECT_EQ(HttpRequest{}.maxReplyBytes, kMaxReplyBytes);
}

// A reply that goes past the limit without announcing its size is refused once the bytes
// that arrived pass it; one that announces more is refused before its body is read.
TEST(ReplySizeTest, AReplyLargerThanTheLimitIsRefused) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
  struct Case {
    std::string name;
    std::string reply;
    std::uint64_t limit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"streamed past a small limit", head + "[" + std::string(5000, ' ') + "]", 4096,
       "failed to read response: response body larger than 4 KiB"},
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, ' '), 4096,
       "request failed: response body larger than 4 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server({{c.reply}});
    ASSERT_TRUE(server.started());
    Client client(server.url(), "t", 20s);
    client.maxReplyBytes = c.limit;
    auto reply = client.get("/user");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, c.error);
  }

  // Just past the default limit, sent until the connection closes (no length announced): the
  // server's reply is bounded, and the client stops reading at the limit.
  {
    std::vector<RawServer::Step> steps(1);
    steps[0].bytes = head + "[" + std::string(kMaxReplyBytes, ' ') + "]";
    RawServer server(std::move(steps));
    ASSERT_TRUE(server.started());
    auto reply = Client(server.url(), "t", 20s).get("/user");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "failed to read response: response body larger than 64 MiB");
  }

  // At the limit exactly, the reply is read.
  RawServer fits({{head + "[" + std::string(4094, ' ') + "]"}});
  Client client(fits.url(), "t", 20s);
  client.maxReplyBytes = 4096;
  auto reply = client.get("/user");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->data, nlohmann::json::array());
}

}  // namespace
}  // namespace kest
