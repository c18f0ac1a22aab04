// What the app commands send, as a loopback service receives it, when the app comes from the
// project file: an app_id that would add path segments of its own, and a project whose app was
// deleted while other apps remain on the account.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "fake_context.h"
#include "loopback_server.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

std::string envelope(const std::string& data) { return R"({"status":"success","data":)" + data + "}"; }

struct Use {
  std::string command;
  Words words;
  bool yes = false;  // --yes, for destroy
};

// A logged-in user whose configuration points at a loopback server, in a project directory.
class AppRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    scratch.write("home/.kest/config.json",
                  R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})");
  }

  // Runs the command in a fresh world; every line it might read says yes. Returns what the
  // server received during the run, as "METHOD target".
  std::vector<std::string> run(const Use& use) {
    const size_t before = server.requestCount();
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = scratch.path() + "/home";
    world->ctx.cwd = scratch.path() + "/project";
    world->term.input = "y\ny\n";
    Session session;
    if (use.yes) testing::setFlag(session, use.command, "yes", true);
    outcome = testing::runCommand(world->ctx, session, use.command, use.words);
    std::vector<std::string> sent;
    const std::vector<RecordedRequest> all = server.requests();
    for (size_t i = before; i < all.size(); ++i) sent.push_back(all[i].method + " " + all[i].target);
    return sent;
  }

  LoopbackServer server;
  testing::TempDir scratch;
  std::unique_ptr<testing::FakeWorld> world;
  Outcome outcome = Outcome::Ok;
};

// The id is one segment wherever it is joined into a path: "app-1001/stop?" reaches the app
// of that id and never "/container-apps/app-1001/stop" with a query.
TEST_F(AppRequestsTest, AnIdFromTheProjectFileIsOnePathSegment) {
  scratch.write("project/.kest.yml", "name: shop\napp_id: app-1001/stop?\n");
  const std::string id = "app-1001/stop?";
  const std::string record =
      envelope(R"({"id":"app-1001/stop?","name":"shop","state":"running","replicas":1})");
  const std::string base = "/api/container-apps/" + id;  // as the server decodes it
  server.on("GET", base, ScriptedReply{200, record});
  server.on("PUT", base, ScriptedReply{200, record});
  server.on("DELETE", base, ScriptedReply{200, envelope("null")});
  for (const char* action : {"/stop", "/start", "/restart", "/scale"})
    server.on("POST", base + action, ScriptedReply{200, envelope("{}")});
  server.on("PUT", base + "/env-vars", ScriptedReply{200, envelope("{}")});
  server.on("GET", base + "/logs", ScriptedReply{200, envelope(R"({"logs":"one"})")});
  server.on("GET", base + "/metrics", ScriptedReply{200, envelope("{}")});
  server.on("GET", base + "/billing", ScriptedReply{200, envelope("{}")});
  server.on("GET", base + "/ssl-status",
            ScriptedReply{200, envelope(R"({"has_ssl":true,"status":"active"})")});

  const std::string app = "/api/container-apps/app-1001%2Fstop%3F";
  const std::string read = "GET " + app;
  struct Case {
    Use use;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {{"info", {}}, {read}},
      {{"stop", {}}, {read, "POST " + app + "/stop"}},
      {{"start", {}}, {read, "POST " + app + "/start"}},
      {{"restart", {}}, {read, "POST " + app + "/restart"}},
      {{"scale", {"2"}}, {read, "POST " + app + "/scale"}},
      {{"destroy", {}, true}, {read, "DELETE " + app}},
      {{"env list", {}}, {read, read}},
      {{"env set", {"A=1"}}, {read, read, "PUT " + app + "/env-vars"}},
      {{"domain add", {"shop.example"}}, {read, "PUT " + app}},
      {{"domain remove", {}}, {read, "PUT " + app}},
      {{"logs", {}}, {read, "GET " + app + "/logs?lines=100"}},
      {{"status", {}}, {read, "GET " + app + "/metrics"}},
      {{"usage", {}}, {read, "GET " + app + "/billing"}},
      {{"ssl", {}}, {read, "GET " + app + "/ssl-status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.use.command);
    EXPECT_EQ(run(c.use), c.sent) << world->out();
  }
}

// The project's app was deleted; the account still has "shop2" (found by the search for
// "shop") and "other". A command that changes an app stops with one red line and sends
// nothing but its look-ups; a read may still show the one app the search found.
TEST_F(AppRequestsTest, ADeletedProjectAppIsNeverReplacedByAnother) {
  scratch.write("project/.kest.yml", "name: shop\nplan: app-05x\napp_id: a-gone\n");
  // GET /api/container-apps/a-gone is not scripted: the server answers 404.
  const std::string shop2 = R"({"id":"s2","name":"shop2","state":"running","replicas":1})";
  server.on("GET", "/api/container-apps", [&](const RecordedRequest& request) {
    return ScriptedReply{200, envelope(request.query.empty() ? "[" + shop2 + R"(,{"id":"o1","name":"other"}])"
                                                             : "[" + shop2 + "]")};
  });
  server.on("GET", "/api/container-apps/s2", ScriptedReply{200, envelope(shop2)});
  server.on("GET", "/api/container-app-plans",
            ScriptedReply{200, envelope(R"([{"id":"p1","slug":"app-05x","name":"Mini","price_hourly":1}])")});
  const std::string refusal = "✕ Không tìm thấy app: shop (.kest.yml). Ghi tên app sau lệnh.\n";
  const std::vector<std::string> lookUps = {"GET /api/container-apps/a-gone",
                                            "GET /api/container-apps?search=shop"};

  // destroy --yes is the case that deleted another app.
  const Use changes[] = {
      {"destroy", {}, true},
      {"destroy", {}},
      {"stop", {}},
      {"start", {}},
      {"restart", {}},
      {"scale", {"2"}},
      {"env set", {"A=1"}},
      {"env unset", {"A"}},
      {"upgrade", {}},
      {"ssl", {}},
      {"domain add", {"shop.example"}},
      {"domain remove", {}},
      {"terminal", {}},
  };
  for (const Use& use : changes) {
    SCOPED_TRACE(use.command);
    std::vector<std::string> sent = run(use);
    EXPECT_EQ(sent, lookUps) << world->out();
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(world->out(), refusal);
  }
  EXPECT_EQ(run({"info", {}}), lookUps);
  EXPECT_EQ(outcome, Outcome::Ok);
  EXPECT_NE(world->out().find("shop2"), std::string::npos) << world->out();

  for (const RecordedRequest& request : server.requests()) EXPECT_EQ(request.method, "GET") << request.target;
}

}  // namespace
}  // namespace kest
