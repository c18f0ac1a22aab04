// A deploy of an image that crashes on start, as a user and as a script see it: the real
// binary against kest-mock, whose image tag "broken" crashes the way a Node app does.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

using nlohmann::json;

testing::EnvMap mockEnvironment(const std::string& home, const testing::RunningMock& mock) {
  auto env = testing::baseEnvironment(home);
  env["KEST_TOKEN"] = "kest_demo_token";
  env["KEST_API_ENDPOINT"] = mock.url() + "/api";
  return env;
}

TEST(DeployFailureE2E, ACrashingImageShowsItsLastLogLinesAndTheNextSteps) {
  testing::RunningMock mock({"--deploy-delay-ms", "200"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  auto r = testing::runBinary({"deploy", "-i", "node", "-t", "broken", "--plan", "app-05x", "-n", "crash"},
                              mockEnvironment(home.path(), mock), "", project.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // The price was shown before the app was made.
  EXPECT_NE(r.out.find("  💰 Chi phí:  7 ngày miễn phí, sau đó 1.000đ/giờ × 1 · ≈ 720.000đ/30 ngày\n"),
            std::string::npos)
      << r.out;
  const auto failed = r.out.find("  ✕ Deploy thất bại. Xem: kest-container logs crash\n");
  const auto heading = r.out.find(" dòng log cuối ───\n");
  const auto cause = r.out.find(" Error: Cannot find module '/app/server.js'\n");
  const auto exit = r.out.find(" Error: container exited with code 1 (CrashLoopBackOff)\n");
  const auto next = r.out.find(
      "  Theo dõi: kest-container logs -f crash · Hỏi AI: kest-container chat \"why did my deploy fail?\"\n");
  ASSERT_NE(failed, std::string::npos) << r.out;
  ASSERT_NE(next, std::string::npos) << r.out;
  EXPECT_LT(failed, heading);
  EXPECT_LT(heading, cause);
  EXPECT_LT(cause, exit);
  EXPECT_LT(exit, next);
  EXPECT_NE(r.out.find(" Node.js v20.11.1\n"), std::string::npos);
}

TEST(DeployFailureE2E, JsonGivesTheFailedAppWithItsLogsAndStatusOne) {
  testing::RunningMock mock({"--deploy-delay-ms", "200"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  auto r = testing::runBinary({"deploy", "-i", "node", "-t", "broken", "--plan", "app-05x", "-o", "json"},
                              mockEnvironment(home.path(), mock), "", project.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc["state"], "failed");
  EXPECT_EQ(doc["image"], "node:broken");
  EXPECT_EQ(doc["plan"]["slug"], "app-05x");
  ASSERT_TRUE(doc["logs"].is_array()) << r.out;
  bool cause = false;
  for (const auto& line : doc["logs"])
    cause = cause || line.get<std::string>().ends_with(" Error: Cannot find module '/app/server.js'");
  EXPECT_TRUE(cause) << doc["logs"].dump();
  // The failure line stays on standard error; the logs are in the document only.
  EXPECT_NE(r.err.find("  ✕ Deploy thất bại."), std::string::npos);
  EXPECT_EQ(r.err.find("Cannot find module"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kest
