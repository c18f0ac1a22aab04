// A billing journey against the local emulator: the real binary and the real kest-mock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "payments/vietqr.h"
#include "qr_scan.h"
#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

TEST(JourneyBilling, LoginBalanceTopupAndTheCreditedBalance) {
  // Orders are credited at once, so the next balance shows the top-up.
  testing::RunningMock mock({"--payment-delay-ms", "0", "--balance", "500000"});
  ASSERT_FALSE(mock.url().empty());
  testing::TempDir home;
  testing::TempDir scratch;
  home.write(".kest/config.json", mock.configJson(), 0600);
  auto env = testing::baseEnvironment(home.path());
  auto run = [&](std::vector<std::string> args, const std::string& input = "", int status = 0) {
    auto r = testing::runBinary(args, env, input);
    EXPECT_EQ(r.exitCode, status) << r.err;
    return r.out;
  };

  // Not logged in yet (4): balance shows the service's refusal, topup refuses locally.
  EXPECT_EQ(run({"balance"}, "", 4), "✕ unauthorized: token expired or invalid. Run: kest-container login\n");
  EXPECT_EQ(run({"topup", "200000"}, "", 4), "Chưa đăng nhập. Chạy: kest-container login\n");

  EXPECT_NE(run({"login", "--token", "kest_demo_token"}).find("✓ Đăng nhập thành công bằng API Token!"),
            std::string::npos);
  EXPECT_EQ(run({"balance"}), "💰 Số dư: 500.000đ\n");

  // Below the minimum at the prompt: nothing is ordered.
  std::string refused = run({"topup"}, "99.999\n", 1);
  EXPECT_NE(refused.find("  Nhập số tiền (tối thiểu 100,000đ):   ✕ Số tiền tối thiểu 100,000đ\n"),
            std::string::npos)
      << refused;
  EXPECT_EQ(run({"balance"}), "💰 Số dư: 500.000đ\n");

  std::string topup = run({"topup"}, "200.000đ\n");
  EXPECT_NE(topup.find("  Số dư hiện tại: 500.000đ\n"), std::string::npos) << topup;
  EXPECT_NE(topup.find("  Gói tham khảo:\n"), std::string::npos);
  EXPECT_NE(topup.find("  ║  Ngân hàng:  MBBank                      ║\n"), std::string::npos) << topup;
  EXPECT_NE(topup.find("  ║  Số tiền:    200.000đ                    ║\n"), std::string::npos);
  EXPECT_NE(topup.find("  ║  Nội dung:   KEST000001                  ║\n"), std::string::npos);
  EXPECT_NE(topup.find("  ⚠ NỘI DUNG CHUYỂN KHOẢN: KEST000001\n"), std::string::npos);
  if (!testing::zbarimgPath().empty()) {
    auto rows =
        testing::modulesFromDrawing(testing::drawingAfter(topup, "  📱 Quét mã QR bằng app ngân hàng:\n\n"));
    ASSERT_TRUE(rows) << topup;
    EXPECT_EQ(testing::decodeModules(*rows, scratch.path()),
              buildVietQRData("MBBank", "0123456789", "KEST000001", 200000));
  }

  EXPECT_EQ(run({"balance"}), "💰 Số dư: 700.000đ\n");
  // The emulator refuses what it cannot take; the tool shows it as one line.
  std::string tooMuch = run({"topup", "200000000"}, "", 1);
  EXPECT_NE(tooMuch.find("  ✕ Lỗi: validation error: The amount field must not be greater than 100000000.\n"),
            std::string::npos)
      << tooMuch;
  EXPECT_EQ(run({"balance"}), "💰 Số dư: 700.000đ\n");
}

}  // namespace
}  // namespace kest
