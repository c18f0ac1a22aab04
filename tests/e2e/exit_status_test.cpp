// What a script reads from the tool: the exit status of each command in each situation, from the
// built binary against a scripted service on a loopback port.
//   0 did what was asked · 1 failed · 2 declined or no answer to a required prompt · 4 not logged in
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

const std::string kApp =
    R"({"id":"7","name":"web","state":"running","image":"nginx","image_tag":"latest","replicas":1,)"
    R"("external_url":"https://web.apps.kest.test","plan":{"name":"starter","cpu":500,"memory":512}})";
const std::string kOk = R"({"status":"Success","message":"ok"})";

// The service of every case, before the case changes one reply: one app, a user, two plans.
std::map<std::pair<std::string, std::string>, ScriptedReply> healthyService() {
  return {
      {{"GET", "/container-apps"}, {200, R"({"status":"Success","data":[)" + kApp + "]}"}},
      {{"GET", "/container-apps/7"}, {200, R"({"status":"Success","data":)" + kApp + "}"}},
      {{"POST", "/container-apps/7/restart"}, {200, kOk}},
      {{"POST", "/container-apps/7/scale"}, {200, kOk}},
      {{"PUT", "/container-apps/7/env-vars"}, {200, kOk}},
      {{"PUT", "/container-apps/7"}, {200, R"({"status":"Success","data":)" + kApp + "}"}},
      {{"GET", "/container-apps/7/logs"}, {200, R"({"status":"Success","data":{"logs":"one\ntwo"}})"}},
      {{"DELETE", "/container-apps/7"}, {200, kOk}},
      {{"GET", "/user"},
       {200, R"({"status":"Success","data":{"name":"An","email":"an@x.vn","account":{"balance":500000}}})"}},
      {{"GET", "/container-app-plans"},
       {200,
        R"({"status":"Success","data":[{"id":"p1","slug":"app-05x","name":"Starter","price_hourly":120},)"
        R"({"id":"p2","slug":"app-1x","name":"Pro","price_hourly":240}]})"}},
      {{"POST", "/container-apps"}, {200, R"({"status":"Success","data":)" + kApp + "}"}},
  };
}

struct Case {
  std::string situation;
  std::vector<std::string> args;
  int status;
  std::string input = "";
  // Replies that differ from the healthy service's.
  std::map<std::pair<std::string, std::string>, ScriptedReply> changed = {};
  bool signedIn = true;
  // The project file of the working directory, when there is one.
  std::string projectFile = "";
};

const ScriptedReply kRefused{422, R"({"status":"Error","message":"not allowed"})"};
const ScriptedReply kUnauthorized{401, R"({"message":"Unauthenticated."})"};
const ScriptedReply kBroken{500, "down"};
const ScriptedReply kNoApps{200, R"({"status":"Success","data":[]})"};
const ScriptedReply kFailedAt200{200, R"({"status":"error","message":"Tài khoản bị khóa","data":[]})"};
const std::string kDeployedHere = "name: web\napp_id: 7\n";

std::vector<Case> cases() {
  return {
      // Did what was asked.
      {"ok", {"apps"}, 0},
      {"ok", {"info", "web"}, 0},
      {"ok", {"restart", "web"}, 0},
      {"ok", {"scale", "2", "web"}, 0},
      {"ok", {"env", "set", "A=1"}, 0, "", {}, true, kDeployedHere},
      {"ok", {"logs", "web"}, 0},
      {"ok", {"balance"}, 0},
      {"ok", {"destroy", "web"}, 0, "web\n"},
      {"ok", {"destroy", "web", "--yes"}, 0},
      {"ok", {"upgrade", "web", "--plan", "app-1x"}, 0},
      {"ok", {"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "web", "--create"}, 0},
      // The account has an app of that name and no terminal can say yes.
      {"same name", {"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "web"}, 1},
      // An app that is not there.
      {"not found", {"info", "ghost"}, 1, "", {{{"GET", "/container-apps"}, kNoApps}}},
      {"not found", {"restart", "ghost"}, 1, "", {{{"GET", "/container-apps"}, kNoApps}}},
      // The project's app was deleted: nothing else is destroyed in its place.
      {"not found", {"destroy", "--yes"}, 1, "", {}, true, "name: gone\napp_id: 3\n"},
      {"not found", {"env", "set", "A=1"}, 1},
      // The service refuses the request.
      {"refused 422", {"scale", "2", "web"}, 1, "", {{{"POST", "/container-apps/7/scale"}, kRefused}}},
      {"refused 422",
       {"env", "set", "A=1"},
       1,
       "",
       {{{"PUT", "/container-apps/7/env-vars"}, kRefused}},
       true,
       kDeployedHere},
      // A reply that says it failed, at HTTP 200.
      {"failure envelope", {"apps"}, 1, "", {{{"GET", "/container-apps"}, kFailedAt200}}},
      {"failure envelope", {"balance"}, 1, "", {{{"GET", "/user"}, kFailedAt200}}},
      {"failure envelope",
       {"restart", "web"},
       1,
       "",
       {{{"POST", "/container-apps/7/restart"}, kFailedAt200}}},
      // A member the command shows, in another form.
      {"mistyped",
       {"balance"},
       1,
       "",
       {{{"GET", "/user"}, {200, R"({"status":"Success","data":{"account":{"balance":"lots"}}})"}}}},
      {"refused 422", {"domain", "add", "x.com", "web"}, 1, "", {{{"PUT", "/container-apps/7"}, kRefused}}},
      // The service does not take the token.
      {"401", {"apps"}, 4, "", {{{"GET", "/container-apps"}, kUnauthorized}}},
      {"401", {"balance"}, 4, "", {{{"GET", "/user"}, kUnauthorized}}},
      {"401", {"restart", "web"}, 4, "", {{{"GET", "/container-apps"}, kUnauthorized}}},
      // The service fails.
      {"500", {"apps"}, 1, "", {{{"GET", "/container-apps"}, kBroken}}},
      {"500", {"logs", "web"}, 1, "", {{{"GET", "/container-apps/7/logs"}, kBroken}}},
      {"500", {"whoami"}, 1, "", {{{"GET", "/user"}, kBroken}}},
      {"500",
       {"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "web", "--create"},
       1,
       "",
       {{{"POST", "/container-apps"}, kBroken}}},
      // The user says no.
      {"declined", {"destroy", "web"}, 2, "nope\n"},
      {"declined", {"upgrade", "web"}, 2, "9\n"},
      // An answer is required and never comes.
      {"end of input", {"destroy", "web"}, 2, ""},
      {"end of input", {"topup"}, 2, ""},
      {"end of input", {"login"}, 2, ""},
      // No token at all.
      {"not logged in", {"info", "web"}, 4, "", {}, false},
      {"not logged in", {"deploy", "-i", "nginx", "--plan", "app-05x"}, 4, "", {}, false},
      {"not logged in", {"topup", "200000"}, 4, "", {}, false},
  };
}

TEST(ExitStatus, EachCommandInEachSituation) {
  for (const Case& c : cases()) {
    std::string line = c.situation + ":";
    for (const auto& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    testing::LoopbackServer server;
    ASSERT_TRUE(server.started()) << server.error();
    auto replies = healthyService();
    for (const auto& [route, reply] : c.changed) replies[route] = reply;
    for (const auto& [route, reply] : replies) server.on(route.first, route.second, reply);

    TempDir home;
    if (!c.projectFile.empty()) home.write(".kest.yml", c.projectFile);
    home.write(".kest/config.json",
               R"({"api_endpoint":")" + server.url() + R"(")" + (c.signedIn ? R"(,"token":"tok"})" : "}"),
               0600);
    RunResult r = testing::runBinary(c.args, testing::baseEnvironment(home.path()), c.input, home.path());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    // An app that was not found is not acted on, nor any other in its place.
    if (c.situation == "not found") {
      for (const auto& request : server.requests()) EXPECT_EQ(request.method, "GET") << request.target;
    }
    // Piped, the spinners of deploy and topup draw nothing: no frame, no carriage return.
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("⠋"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kest
