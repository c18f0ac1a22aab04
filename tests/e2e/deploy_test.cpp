// deploy of a ready-made image, run as a user runs it: the real binary against a loopback
// service, waiting through one real poll.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using nlohmann::json;

// One deploy is followed from the command line through the service to the project directory. The
// slug app-05x is looked up in the plan list and becomes plan id p1 in the create request. The
// create reply supplies id a9, which names the route polled afterwards and ends up as app_id in
// .kest.yml. The replies must be scripted before the binary starts, and the recorded requests are
// read once it has ended.
TEST(DeployE2E, ImageDeployCreatesWaitsAndRecordsTheApp) {
  testing::LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on("GET", "/api/container-app-plans",
            {200, R"({"data":[{"id":"p1","slug":"app-05x","name":"Starter","cpu":500,"memory":512,)"
                  R"("price_hourly":120}]})"});
  server.on("POST", "/api/container-apps", {200, R"({"data":{"id":"a9","slug":"web","state":"deploying"}})"});
  // The create reply says deploying and this one says running, so the first poll ends the wait.
  // The URL printed at the end can only come from here, since the create reply has none.
  server.on(
      "GET", "/api/container-apps/a9",
      {200, R"({"data":{"id":"a9","slug":"web","state":"running","external_url":"https://web.kest.app"}})"});

  testing::TempDir home;
  home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})", 0600);
  testing::TempDir project;
  // No docker on this PATH at all: the image path must not need it.
  auto env = testing::baseEnvironment(home.path());
  env["PATH"] = project.path();
  auto r = testing::runBinary({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "web"},
                              env, "", project.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0);

  auto creates = server.requestsTo("POST", "/api/container-apps");
  ASSERT_EQ(creates.size(), 1u);
  // Parsed values are compared, so key order does not matter. Port 8080 and the hourly cycle
  // appear although no option asked for them.
  EXPECT_EQ(json::parse(creates[0].body), (json{{"name", "web"},
                                                {"plan_id", "p1"},
                                                {"billing_cycle", "hourly"},
                                                {"image", "nginx"},
                                                {"image_tag", "alpine"},
                                                {"port", 8080},
                                                {"source_type", "registry"}}));
  EXPECT_EQ(creates[0].header("Authorization"), "Bearer tok");
  EXPECT_NE(
      r.out.find("  ✓ Deploy thành công! (7 ngày dùng thử miễn phí)\n\n  🌐 URL: https://web.kest.app\n"),
      std::string::npos)
      << r.out;

  std::ifstream in(project.file(".kest.yml"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "# Kest Container config\nname: web\nplan: app-05x\nimage: nginx\ntag: alpine\nport: 8080\n"
            "app_id: a9\n");
}

}  // namespace
}  // namespace kest
