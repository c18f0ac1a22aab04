// The QR code as drawn, read back by a real decoder: what a banking app scans must be the
// VietQR payload byte for byte. Also: only a command that draws a code loads libqrencode.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "payments/qr_terminal.h"
#include "payments/vietqr.h"
#include "qr_scan.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

const std::string kHeading = "  📱 Quét mã QR bằng app ngân hàng:\n\n";

#define REQUIRE_ZBARIMG() \
  if (testing::zbarimgPath().empty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed"

// A service that makes every order to the given bank account.
class TopupE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})", 0600);
    server.on("GET", "/user", ScriptedReply{200, R"({"data":{"account":{"balance":250000}}})"});
  }
  void orderTo(const std::string& bank, const std::string& account, const std::string& content) {
    server.on("POST", "/payments/sepay/create",
              ScriptedReply{201, R"({"status":"success","data":{"transfer_content":")" + content +
                                     R"(","bank_info":{"bank_name":")" + bank + R"(","account_number":")" +
                                     account + R"(","account_name":"KEST"}}})"});
  }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                testing::EnvMap extra = {}) {
    auto env = testing::baseEnvironment(home.path());
    env.insert(extra.begin(), extra.end());
    return testing::runBinary(args, env, input);
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir scratch;
};

TEST_F(TopupE2E, TheDrawnCodeScansToTheVietQRPayload) {
  REQUIRE_ZBARIMG();
  orderTo("Vietcombank", "0123456789", "NAP123");
  RunResult r = run({"topup", "150000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = testing::modulesFromDrawing(testing::drawingAfter(r.out, kHeading));
  ASSERT_TRUE(rows) << r.out;
  EXPECT_EQ(
      testing::decodeModules(*rows, scratch.path()),
      "00020101021238540010A00000072701240006970436011001234567890208QRIBFTTA530370454061500005802VN6210"
      "0806NAP12363048E95");
}

TEST_F(TopupE2E, TheCodeOfAPromptedAmountScansToo) {
  REQUIRE_ZBARIMG();
  orderTo("hdbank", "9876543210123", "KEST000042");
  RunResult r = run({"topup"}, "2.500.000đ\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto rows = testing::modulesFromDrawing(testing::drawingAfter(r.out, kHeading));
  ASSERT_TRUE(rows) << r.out;
  const std::string scanned = testing::decodeModules(*rows, scratch.path());
  EXPECT_EQ(scanned, buildVietQRData("HDBANK", "9876543210123", "KEST000042", 2500000));
  EXPECT_NE(scanned.find("0006970437"), std::string::npos);
  EXPECT_NE(scanned.find("54072500000"), std::string::npos);
}

// Payloads of several sizes and alphabets, drawn in-process: small and large symbols, lower-case
// letters (kept, not upper-cased), UTF-8 text, and every character class of a transfer content.
TEST(QrDrawing, AssortedPayloadsScanBackByteForByte) {
  REQUIRE_ZBARIMG();
  TempDir scratch;
  const std::vector<std::string> payloads = {
      "KEST",
      buildVietQRData("ACB", "1", "", 0),
      buildVietQRData("vcb", "0123456789", "nap tien kest 42", 1000000),
      buildVietQRData("Techcombank", "19036677889900", "Nạp tiền Kest đơn 42", 123456789),
      buildVietQRData("BIDV", "12345678901234567890", std::string(80, 'Z') + "-/.:%$*+ ", 99999999),
      std::string(600, '7') + "abc",
  };
  for (const std::string& payload : payloads) {
    auto drawing = renderQRCode(payload);
    ASSERT_TRUE(drawing) << drawing.error().message;
    auto rows = testing::modulesFromDrawing(*drawing);
    ASSERT_TRUE(rows) << *drawing;
    const std::size_t size = rows->size();
    // The symbol (21, 25, 29, ... modules) inside a light quiet zone of exactly two modules.
    ASSERT_EQ((size - 4 - 17) % 4, 0u) << size;
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, size - 2, size - 1}) {
      EXPECT_EQ((*rows)[i], std::string(size, '0')) << "row " << i;
      for (const std::string& row : *rows) EXPECT_EQ(row[i], '0') << "column " << i;
    }
    EXPECT_EQ((*rows)[2].substr(2, 7), "1111111") << "finder pattern right inside the quiet zone";
    EXPECT_EQ(testing::decodeModules(*rows, scratch.path()), payload);
  }
}

TEST_F(TopupE2E, OnlyACommandThatDrawsACodeLoadsLibqrencode) {
  orderTo("MBBank", "0123456789", "KEST000001");
  const testing::EnvMap debug = {{"LD_DEBUG", "libs"}};
  // The loader reports every library it looks for; check that it reports at all.
  RunResult version = run({"version"}, "", debug);
  ASSERT_NE(version.err.find("libc.so"), std::string::npos) << version.err;
  EXPECT_EQ(version.err.find("libqrencode"), std::string::npos);
  RunResult balance = run({"balance"}, "", debug);
  EXPECT_NE(balance.out.find("250.000đ"), std::string::npos);
  EXPECT_EQ(balance.err.find("libqrencode"), std::string::npos);
  // Refused before any order: no code, no library.
  RunResult refused = run({"topup"}, "99.999\n", debug);
  EXPECT_NE(refused.out.find("Số tiền tối thiểu"), std::string::npos);
  EXPECT_EQ(refused.err.find("libqrencode"), std::string::npos);
  RunResult topup = run({"topup", "100000"}, "", debug);
  EXPECT_NE(topup.out.find(kHeading), std::string::npos) << topup.out;
  EXPECT_NE(topup.err.find("libqrencode.so.4"), std::string::npos);
}

}  // namespace
}  // namespace kest
