// The built binary's app listing and destroy, against a scripted service on a loopback port.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"

namespace kest {
namespace {

using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

const char* kApps = R"({"status":"Success","data":[
  {"id":"7","name":"api","state":"running","image":"reg/api","image_tag":"v1",
   "external_url":"https://api.apps.kest.test","plan":{"name":"starter","cpu":500,"memory":512}},
  {"id":"8","name":"web","state":"stopped","image":"nginx","image_tag":"latest"}]})";

// A logged-in user whose configuration points at the loopback service.
class AppsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})", 0600);
    server.on("GET", "/container-apps", ScriptedReply{200, kApps});
    server.on("DELETE", "/container-apps/7", ScriptedReply{200, R"({"status":"Success"})"});
  }
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
    return testing::runBinary(args, testing::baseEnvironment(home.path()), stdinText, home.path());
  }

  testing::LoopbackServer server;
  TempDir home;
};

TEST_F(AppsE2E, AppsPrintsTheTable) {
  RunResult r = run({"apps"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "┌─────┬────────────┬──────────────┬─────────┬────────────────────────────┐\n"
            "│ TÊN │ TRẠNG THÁI │ IMAGE        │ GÓI     │ URL                        │\n"
            "├─────┼────────────┼──────────────┼─────────┼────────────────────────────┤\n"
            "│ api │ ● running  │ reg/api:v1   │ starter │ https://api.apps.kest.test │\n"
            "│ web │ ● stopped  │ nginx:latest │         │                            │\n"
            "└─────┴────────────┴──────────────┴─────────┴────────────────────────────┘\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/container-apps");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
}

TEST_F(AppsE2E, AppsUnderATerminalShowsColouredDots) {
  testing::PtyOptions o;
  o.args = {"apps"};
  o.env = testing::baseEnvironment(home.path());
  o.env["TERM"] = "xterm";
  o.cwd = home.path();
  o.columns = 200;
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string out = testing::withUnixLineEnds(r.output);
  EXPECT_NE(out.find("│ api │ \x1b[32m●\x1b[0m running  │"), std::string::npos) << out;
  EXPECT_NE(out.find("│ web │ \x1b[37m●\x1b[0m stopped  │"), std::string::npos) << out;
}

TEST_F(AppsE2E, DestroyConfirmedFromPipedInput) {
  RunResult r = run({"destroy", "api"}, "api\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Xóa app 'api'? Gõ tên app để xác nhận: ✓ Đã xóa api\n");
  EXPECT_EQ(server.requestsTo("DELETE", "/container-apps/7").size(), 1u);
  auto search = server.requestsTo("GET", "/container-apps");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].query, "search=api");
}

TEST_F(AppsE2E, DestroyCancelledFromPipedInput) {
  for (const std::string input : {"API\n", "", "web api\n"}) {
    SCOPED_TRACE(input);
    RunResult r = run({"destroy", "api"}, input);
    EXPECT_EQ(r.exitCode, 2);  // declined
    // With no answer at all, the line names the flag that confirms without one.
    const std::string refusal =
        input.empty() ? "\n  ⚠ Không có dữ liệu nhập. Dùng: kest-container destroy api --yes\n" : "Hủy bỏ\n";
    EXPECT_EQ(r.out, "Xóa app 'api'? Gõ tên app để xác nhận: " + refusal);
  }
  EXPECT_TRUE(server.requestsTo("DELETE", "/container-apps/7").empty());
}

}  // namespace
}  // namespace kest
