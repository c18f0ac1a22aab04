// Who may open a terminal session at kest-mock's WebSocket endpoint.
#include <filesystem>

#include <gtest/gtest.h>

#include "mock_fixture.h"
#include "test_files.h"

namespace kest::mock::testing {
namespace {

// Sessions are handed out through the HTTP handler and then presented to admitTerminal, which
// answers with an HTTP-like status: 401 for the token, 404 for the session, 409 for an app that is
// not running, 101 when admitted. Both steps share the fixture's one service and its hand-moved
// clock, so deploys finish and sessions expire only through advance().
class MockTerminalTest : public MockServiceTest {
 protected:
  // Set before the first request, because service() builds the MockService from options on first
  // use.
  MockTerminalTest() { options.terminalAddress = "ws://127.0.0.1:4011"; }

  // The session number POST .../terminal hands out, read back from its ws_url.
  std::string openSession(const std::string& id) {
    Answer opened = call("POST", "/api/container-apps/" + id + "/terminal");
    EXPECT_EQ(opened.status, 200) << opened.reply.body;
    std::string url = opened.data().value("ws_url", std::string());
    // The URL has to carry terminalAddress, the app's id and the same session number that is
    // returned.
    EXPECT_EQ(url, "ws://127.0.0.1:4011/api/container-apps/" + id +
                       "/terminal/ws?session=" + opened.data().value("session", std::string()));
    return opened.data().value("session", std::string());
  }
};

TEST_F(MockTerminalTest, OnlyTheTokenAndASessionOfThatRunningAppAreAdmitted) {
  std::string web = createApp("web");
  std::string api = createApp("api");
  advance(milliseconds(1500));  // both running
  ASSERT_EQ(
      call("PUT", "/api/container-apps/" + web + "/env-vars", {{"env_vars", {{"GREETING", "hi"}}}}).status,
      200);
  // Again beyond the 1000 ms deploy delay, so the app is running with its new variables when the
  // session is opened.
  advance(milliseconds(1500));

  const std::string good = "Bearer kest_demo_token";
  std::string s1 = openSession(web);
  // None of the refusals below uses the session up: s1 is still admitted afterwards.
  EXPECT_EQ(service().admitTerminal(web, s1, "Bearer wrong").status, 401);
  EXPECT_EQ(service().admitTerminal(web, s1, "").status, 401);
  EXPECT_EQ(service().admitTerminal(api, s1, good).status, 404);  // handed out for another app
  EXPECT_EQ(service().admitTerminal(web, "99", good).status, 404);
  EXPECT_EQ(service().admitTerminal(web, s1 + "x", good).status, 404);
  // The number exactly as handed out: a blank before it names no session either.
  EXPECT_EQ(service().admitTerminal(web, " " + s1, good).status, 404);
  EXPECT_EQ(service().admitTerminal(web, "\n" + s1, good).status, 404);
  TerminalAdmission admitted = service().admitTerminal(web, s1, good);
  EXPECT_EQ(admitted.status, 101) << admitted.message;
  EXPECT_EQ(admitted.env["GREETING"], "hi");
  EXPECT_EQ(service().admitTerminal(web, s1, good).status, 404);  // used once

  std::string s2 = openSession(web);
  // s2 was never presented, so its age alone causes the 404.
  advance(std::chrono::minutes(16));
  EXPECT_EQ(service().admitTerminal(web, s2, good).status, 404);  // expired

  std::string s3 = openSession(web);
  ASSERT_EQ(call("POST", "/api/container-apps/" + web + "/stop").status, 200);
  EXPECT_FALSE(service().terminalAppRunning(web));
  // A fresh session of a stopped app gives 409 rather than 404; the other app is unaffected.
  EXPECT_EQ(service().admitTerminal(web, s3, good).status, 409);
  EXPECT_TRUE(service().terminalAppRunning(api));
}

TEST_F(MockTerminalTest, AnAppsWorkingDirectoryLivesAsLongAsTheApp) {
  kest::testing::TempDir root;
  // Like terminalAddress, this has to be in place before createApp makes the first call.
  options.workRoot = root.path();
  std::string web = createApp("web");
  advance(milliseconds(1500));
  std::string session = openSession(web);
  TerminalAdmission admitted = service().admitTerminal(web, session, "Bearer kest_demo_token");
  ASSERT_EQ(admitted.status, 101);
  EXPECT_EQ(admitted.workDir, root.path() + "/" + web);
  // The directory exists by the time the session is admitted.
  EXPECT_TRUE(std::filesystem::is_directory(admitted.workDir));
  ASSERT_EQ(call("DELETE", "/api/container-apps/" + web).status, 200);
  // The admission keeps its own path string, so it can still be checked after the app is deleted.
  EXPECT_FALSE(std::filesystem::exists(admitted.workDir));
  // An id that no longer exists counts as not running.
  EXPECT_FALSE(service().terminalAppRunning(web));
}

}  // namespace
}  // namespace kest::mock::testing
