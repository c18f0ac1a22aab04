// The chat of the real binary against the real kest-mock: one question whose proposal runs at
// once, then an interactive chat with /apps, /logs, a "!" command and /exit.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

TEST(JourneyChat, OneQuestionThenAnInteractiveChatAgainstTheEmulator) {
  testing::RunningMock mock({"--deploy-delay-ms", "0", "--chat-chunk-ms", "2", "--log-interval-ms", "50"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  home.write(".kest/config.json", R"({"api_endpoint":")" + mock.url() + R"(/api","token":"kest_demo_token"})",
             0600);
  project.write("package.json", R"({"name":"shop","scripts":{"start":"node index.js"}})");
  auto env = testing::baseEnvironment(home.path());

  // One question: the answer proposes ls -la, which runs at once (auto-execute starts on);
  // its output goes back, and "n" leaves the follow-up loop.
  auto asked = testing::runBinary({"chat", "liệt kê file trong dự án"}, env, "n\n", project.path());
  EXPECT_EQ(asked.exitCode, 0) << asked.err;
  const std::string& one = asked.out;
  EXPECT_NE(one.find("  You: liệt kê file trong dự án\n\n  AI › Thư mục hiện tại là "), std::string::npos)
      << one;
  EXPECT_NE(one.find("  ⚡ Chạy: ls -la\n"), std::string::npos) << one;
  EXPECT_NE(one.find(" package.json\n"), std::string::npos) << one;
  EXPECT_NE(one.find("  ✓ OK\n"), std::string::npos) << one;
  EXPECT_NE(one.find("  AI › Đã xem kết quả của 1 lệnh"), std::string::npos) << one;
  EXPECT_TRUE(one.ends_with("\n  You › \n")) << one;

  // An app that runs, so that /apps and /logs have something to show.
  httplib::Client api(mock.url());
  auto created = api.Post("/api/container-apps", {{"Authorization", "Bearer kest_demo_token"}},
                          R"({"name":"shop","plan_id":"plan-05x","billing_cycle":"hourly","image":"nginx",)"
                          R"("image_tag":"alpine","port":80,"source_type":"registry"})",
                          "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto chat = testing::runBinary(
      {"chat"}, env, "/apps\n/logs\n!echo xin chào từ bash\ndeploy thế nào?\n/exit\nnever\n", project.path());
  EXPECT_EQ(chat.exitCode, 0) << chat.err;
  const std::string& out = chat.out;
  EXPECT_NE(out.find("  /auto tắt tự động · !cmd chạy trực tiếp · /help xem lệnh\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  ● shop  running  https://shop."), std::string::npos) << out;
  EXPECT_NE(out.find("  📋 Logs: shop\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  ⚡ Chạy: echo xin chào từ bash\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  xin chào từ bash\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  AI › Thư mục hiện tại là "), std::string::npos) << out;
  EXPECT_NE(out.find("Các bước deploy:"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("  You › \n  👋 Tạm biệt!\n\n")) << out;
}

}  // namespace
}  // namespace kest
