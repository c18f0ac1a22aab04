// A whole user journey against the local emulator: the real binary and the real kest-mock.
#include <string>

#include <gtest/gtest.h>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

// One session played as a chain of separate processes that share a home directory, a project
// directory and one emulator. Each step leans on what the earlier ones left: login provides the
// token, deploy creates shop, and scale and info work on that same app until destroy removes it,
// so the order of the calls matters.
TEST(Journey, LoginDeployManageAndDestroyAgainstTheEmulator) {
  testing::RunningMock mock;
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir project;
  home.write(".kest/config.json", mock.configJson(), 0600);
  auto env = testing::baseEnvironment(home.path());
  // A wrong exit status is recorded but does not stop the journey. Only standard output is
  // returned; standard error shows up in the failure message alone.
  auto run = [&](std::vector<std::string> args, const std::string& input = "", int status = 0) {
    auto r = testing::runBinary(args, env, input, project.path());
    EXPECT_EQ(r.exitCode, status) << r.err;
    return r.out;
  };

  EXPECT_NE(run({"login", "--token", "kest_demo_token"}).find("✓ Đăng nhập thành công bằng API Token!"),
            std::string::npos);
  std::string deployed =
      run({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "shop"});
  EXPECT_NE(deployed.find("✓ Deploy thành công!"), std::string::npos) << deployed;
  EXPECT_NE(deployed.find("https://shop."), std::string::npos);

  EXPECT_NE(run({"apps"}).find("│ shop │ ● running"), std::string::npos);
  // No app is named here or in the two calls after it; they run in the directory that deploy ran
  // in.
  run({"env", "set", "GREETING=xin chào", "MODE=demo"});
  std::string vars = run({"env", "list"});
  EXPECT_NE(vars.find("GREETING=xin chào\n"), std::string::npos) << vars;
  EXPECT_NE(vars.find("MODE=demo\n"), std::string::npos);
  EXPECT_NE(run({"status"}).find("Pods ("), std::string::npos);
  // The cost of three replicas first: in the trial (created seconds ago), then the balance.
  EXPECT_EQ(
      run({"scale", "3", "shop"}),
      "  💰 Chi phí:  còn 6 ngày 23 giờ miễn phí, sau đó 1.000đ/giờ × 3 = 3.000đ/giờ · ≈ 2.160.000đ/30 ngày\n"
      "  💳 Số dư:    500.000đ · đủ ≈ 6 ngày 22 giờ sau thời gian miễn phí\n"
      "✓ Scaled shop → 3 replicas\n");
  // The price above is 3 × 1.000đ an hour, × 720 hours = 2.160.000đ; 500.000 / 3.000 gives 166
  // whole hours, or 6 days 22 hours.
  EXPECT_NE(run({"info", "shop"}).find("  Replicas:  3\n"), std::string::npos);

  // The refusal comes first because it needs the app to exist, and the accepted deletion after it
  // shows that the wrong name removed nothing.
  EXPECT_NE(run({"destroy", "shop"}, "nope\n", 2).find("Hủy bỏ"), std::string::npos);
  EXPECT_NE(run({"destroy", "shop"}, "shop\n").find("✓ Đã xóa shop"), std::string::npos);
  // The emulator's state now has no app.
  EXPECT_EQ(run({"apps"}), "Chưa có app nào. Tạo mới: kest-container deploy\n");
}

}  // namespace
}  // namespace kest
