// Journeys of the built binary against the real kest-mock: custom domains, SSL, the browser,
// plans, a plan change and the cost history of one deployed app.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;

const std::string kAppDomain(settings::kAppDomain);
const std::string kIngressIP(settings::kIngressIP);

// Waits (bounded) until a file exists.
bool waitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A fake xdg-open in bin/ of `dir`: it writes its argument count and arguments, one a line,
// to dir/args, then stays until dir/release exists (at most ten seconds), then touches
// dir/done. A caller that waited for it would therefore hang until released.
void writeFakeXdgOpen(const testing::TempDir& dir) {
  const std::string d = dir.path();
  dir.write("bin/xdg-open",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$#\" \"$@\" > '" +
                d + "/args.tmp' && mv '" + d + "/args.tmp' '" + d +
                "/args'\n"
                "i=0\n"
                "while [ ! -e '" +
                d +
                "/release' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                "touch '" +
                d + "/done'\n",
            0755);
}

class DomainsPlansJourney : public ::testing::Test {
 protected:
  DomainsPlansJourney() : mock({"--deploy-delay-ms", "500", "--ssl-delay-ms", "600000"}) {}
  void SetUp() override {
    ASSERT_FALSE(mock.url().empty());
    home.write(".kest/config.json", mock.configJson(), 0600);
    env = testing::baseEnvironment(home.path());
    writeFakeXdgOpen(tools);
    env["PATH"] = tools.path() + "/bin:" + env["PATH"];
  }
  std::string run(const std::vector<std::string>& args, const std::string& input = "") {
    auto r = testing::runBinary(args, env, input, project.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }

  testing::RunningMock mock;
  testing::TempDir home;
  testing::TempDir project;
  testing::TempDir tools;
  testing::EnvMap env;
};

TEST_F(DomainsPlansJourney, DomainSslOpenPlansUpgradeAndUsage) {
  EXPECT_NE(run({"login", "--token", "kest_demo_token"}).find("✓ Đăng nhập thành công bằng API Token!"),
            std::string::npos);
  std::string deployed =
      run({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "shop"});
  ASSERT_NE(deployed.find("✓ Deploy thành công!"), std::string::npos) << deployed;

  // The domain as typed; the service stores it in lower case.
  EXPECT_EQ(run({"domain", "add", "Shop.Example.com", "shop"}),
            "✓ Domain Shop.Example.com đã thêm (SSL đang tự động cấp)\n\n  Cấu hình DNS:\n"
            "    A Record:  Shop.Example.com → " +
                kIngressIP +
                "\n"
                "    Hoặc CNAME: Shop.Example.com → shop." +
                kAppDomain +
                "\n"
                "    SSL tự động cấp sau 1-5 phút\n");

  const std::string issuing =
      "\n  🔒 SSL cho shop.example.com\n\n  ⏳ SSL đang được cấp...\n\n  Cấp lại SSL? [Y/n]: ";
  // Declining the renewal ends with status 2.
  auto declined = testing::runBinary({"ssl"}, env, "n\n", project.path());
  EXPECT_EQ(declined.exitCode, 2);
  EXPECT_EQ(declined.out, issuing + "\n");
  EXPECT_EQ(run({"ssl", "shop"}, "\n"),
            issuing + "  ✓ Đang cấp lại SSL. Đợi 1-3 phút.\n    Kiểm tra lại: kest-container ssl\n\n");

  EXPECT_EQ(run({"browse"}), "  🌐 Mở: https://shop.example.com\n");
  // The command has ended while xdg-open still waits to be released: it was not waited for.
  EXPECT_FALSE(fs::exists(tools.file("done")));
  ASSERT_TRUE(waitForFile(tools.file("args")));
  EXPECT_EQ(readFile(tools.file("args")), "1\nhttps://shop.example.com\n");
  tools.write("release", "");
  EXPECT_TRUE(waitForFile(tools.file("done")));

  EXPECT_EQ(run({"domain", "remove"}), "✓ Domain reset về shop." + kAppDomain + "\n");
  // Back on its own address, whose certificate is in place from the start.
  std::string own = run({"ssl"}, "n\n");
  EXPECT_EQ(own.rfind("\n  🔒 SSL cho shop." + kAppDomain + "\n\n  ✓ SSL Active\n    Hết hạn: 20", 0), 0u)
      << own;
  EXPECT_EQ(own.find("Cấp lại"), std::string::npos);

  EXPECT_EQ(run({"plans"}),
            "\n  Tất cả gói được dùng thử MIỄN PHÍ 7 NGÀY\n\n"
            "┌──────────┬─────────┬──────┬────────┬───────┬─────────┐\n"
            "│ GÓI      │ SLUG    │ VCPU │ RAM    │ SSD   │ GIÁ/GIỜ │\n"
            "├──────────┼─────────┼──────┼────────┼───────┼─────────┤\n"
            "│ App 0.5x │ app-05x │ 0.5  │ 512 MB │ 5 GB  │ 1.000đ  │\n"
            "│ App 1x   │ app-1x  │ 1.0  │ 1 GB   │ 10 GB │ 2.000đ  │\n"
            "│ App 2x   │ app-2x  │ 2.0  │ 2 GB   │ 20 GB │ 4.000đ  │\n"
            "│ App 4x   │ app-4x  │ 4.0  │ 4 GB   │ 40 GB │ 8.000đ  │\n"
            "└──────────┴─────────┴──────┴────────┴───────┴─────────┘\n");

  std::string upgraded = run({"change-plan", "shop"}, "2\n");
  EXPECT_EQ(upgraded.rfind("\n  📱 App: shop\n  📦 Gói hiện tại: App 0.5x\n  🎁 Đang dùng thử miễn phí\n\n", 0),
            0u)
      << upgraded;
  // The cost at the new rate: the trial's time left (created seconds ago), then the balance.
  EXPECT_NE(
      upgraded.find("  Chọn gói [1-4]: \n  Đổi gói sang App 1x...\n"
                    "  💰 Chi phí:  còn 6 ngày 23 giờ miễn phí, sau đó 2.000đ/giờ × 1 · ≈ 1.440.000đ/30 ngày\n"
                    "  💳 Số dư:    500.000đ · đủ ≈ 10 ngày 10 giờ sau thời gian miễn phí\n"
                    "  ✓ Đã đổi sang gói App 1x\n\n"),
      std::string::npos)
      << upgraded;
  EXPECT_NE(run({"info"}).find("  Gói:       App 1x (1.0 vCPU, 1 GB)\n"), std::string::npos);

  std::string usage = run({"usage"});
  EXPECT_EQ(usage.rfind("\n  💰 Tổng chi phí: ", 0), 0u) << usage;
  EXPECT_NE(usage.find("đ\n  📦 Gói hiện tại: App 1x\n  🔄 Auto-scale:   false\n\n┌"), std::string::npos)
      << usage;
  EXPECT_NE(usage.find("│ TỪ               │ ĐẾN              │ GIÁ/H  │ SỐ TIỀN"), std::string::npos)
      << usage;
  EXPECT_NE(usage.find("│ 2.000đ │"), std::string::npos) << usage;  // billed at the new rate
}

// Without xdg-open on PATH the address is shown for opening by hand.
TEST_F(DomainsPlansJourney, OpenWithoutXdgOpenPrintsTheManualLine) {
  run({"login", "--token", "kest_demo_token"});
  ASSERT_NE(
      run({"deploy", "-i", "nginx", "--plan", "app-05x", "--name", "Web Site"}).find("✓ Deploy thành công!"),
      std::string::npos);
  testing::TempDir empty;
  env["PATH"] = empty.path();
  const std::string address = "https://web-site." + kAppDomain;
  EXPECT_EQ(run({"open", "web"}), "  🌐 Mở: " + address + "\n  Mở thủ công: " + address + "\n");

  // A file named xdg-open that cannot be executed is no program either.
  empty.write("xdg-open", "#!/bin/sh\nexit 0\n", 0644);
  EXPECT_EQ(run({"open", "web"}), "  🌐 Mở: " + address + "\n  Mở thủ công: " + address + "\n");
}

}  // namespace
}  // namespace kest
