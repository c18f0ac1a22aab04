// The built binary's env, logs and status commands, against a scripted service on a loopback
// port, run in a project directory whose .kest.yml names the app.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using nlohmann::json;
using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

// Each test gets its own service, home and project, joined by SetUp: the stored configuration
// points at the service, and the project file names the app. A command turns that name into id a1
// through the app list, then works on the routes under a1. A test therefore scripts those routes
// first, calls run, and afterwards reads the output and the recorded requests.
class EnvLogsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})", 0600);
    // Only the name is given, without an app_id, so the commands have to find the id by searching
    // the list.
    project.write(".kest.yml", "# Kest Container config\nname: api\n", 0600);
    server.on("GET", "/container-apps",
              ScriptedReply{200, R"({"status":"Success","data":[{"id":"a1","name":"api","state":"running",
                                   "external_url":"https://api.apps.kest.test"}]})"});
  }
  // The working directory is what lets a command find .kest.yml without an app argument, while the
  // home supplies the token and endpoint. Standard input is empty.
  RunResult run(const std::vector<std::string>& args) {
    return testing::runBinary(args, testing::baseEnvironment(home.path()), "", project.path());
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir project;
};

TEST_F(EnvLogsE2E, EnvSetSendsAValueWithABlankAsOneWord) {
  // The update sends the full set of variables, so env set reads the present ones first. N is a
  // number here to show that its type survives the round trip.
  server.on("GET", "/container-apps/a1",
            ScriptedReply{200, R"({"status":"Success","data":{"id":"a1","env_vars":{"KEEP":"1","N":7}}})"});
  server.on("PUT", "/container-apps/a1/env-vars", ScriptedReply{200, R"({"status":"Success"})"});
  RunResult r = run({"env", "set", "FOO=a b", "Q=x=y"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "  + FOO=a b\n  + Q=x=y\n✓ Env vars cập nhật. App đang redeploy...\n");

  // The path is matched whole and without its query, so the later request for /container-apps/a1
  // is not counted as a search.
  auto search = server.requestsTo("GET", "/container-apps");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].query, "search=api");
  auto puts = server.requestsTo("PUT", "/container-apps/a1/env-vars");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].header("Authorization"), "Bearer tok");
  // Old and new variables are merged, with N still the number 7. Only the first equals sign
  // separates name from value, so Q=x=y gives Q the value x=y.
  EXPECT_EQ(json::parse(puts[0].body),
            json({{"env_vars", {{"FOO", "a b"}, {"KEEP", "1"}, {"N", 7}, {"Q", "x=y"}}}}));
}

// A name the app does not have is reported, and no update (a redeploy) is sent.
TEST_F(EnvLogsE2E, EnvUnsetOfAnUnknownNameSendsNothing) {
  // This app has no env_vars key at all, which must count as having no variables.
  server.on("GET", "/container-apps/a1", ScriptedReply{200, R"({"status":"Success","data":{"id":"a1"}})"});
  server.on("PUT", "/container-apps/a1/env-vars", ScriptedReply{200, R"({"status":"Success"})"});
  RunResult r = run({"env", "unset", "GONE"});
  EXPECT_EQ(r.out, "✕ Env var không tồn tại: GONE\n");
  EXPECT_TRUE(server.requestsTo("PUT", "/container-apps/a1/env-vars").empty());
}

TEST_F(EnvLogsE2E, LogsWithTheLinesFlag) {
  // The JSON escape becomes a real line break. The log text does not end in one, yet the output
  // does.
  server.on("GET", "/container-apps/a1/logs",
            ScriptedReply{200, R"({"status":"Success","data":{"logs":"started\nlistening on :8080"}})"});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"logs", "-n", "20"}, {"logs", "--lines", "20"}, {"logs", "--lines=20"}, {"logs", "-n20"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args.back();
    EXPECT_EQ(r.out, "started\nlistening on :8080\n") << args.back();
  }
  RunResult plain = run({"logs"});
  EXPECT_EQ(plain.out, "started\nlistening on :8080\n");

  auto logs = server.requestsTo("GET", "/container-apps/a1/logs");
  // Requests are recorded in the order of the runs: four spellings of the flag, then the plain
  // call, which falls back to 100 lines.
  ASSERT_EQ(logs.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(logs[i].query, "lines=20") << i;
  EXPECT_EQ(logs[4].query, "lines=100");
}

TEST_F(EnvLogsE2E, StatusPrintsTheMetrics) {
  // Only the metrics are added here, so the state and URL in the output come from the app list of
  // SetUp. Each bar has 30 cells and partial cells are dropped: 50 percent fills 15, while 12.5
  // percent is 3.75 cells and fills 3.
  server.on("GET", "/container-apps/a1/metrics",
            ScriptedReply{200, R"({"status":"Success","data":{"cpu_millicores":250,"cpu_percent":50,
                                   "memory_mb":128,"memory_percent":12.5,
                                   "pods":[{"name":"api-1","cpu_millicores":250,"memory_mb":128,"type":"app"}]}})"});
  RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // Standard output is a pipe: no colour.
  EXPECT_EQ(r.out,
            "\n"
            "  api  ● running\n"
            "  🌐 https://api.apps.kest.test\n"
            "\n"
            "  CPU    [███████████████░░░░░░░░░░░░░░░] 50.0% (250 mc)\n"
            "  RAM    [███░░░░░░░░░░░░░░░░░░░░░░░░░░░] 12.5% (128 MB)\n"
            "\n"
            "  Pods (1):\n"
            "    🟢 api-1  CPU:250mc RAM:128MB\n"
            "\n");
}

}  // namespace
}  // namespace kest
