// balance and topup against a scripted service: requests, amounts, prompts and printed texts.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "console/text.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "payments/qr_terminal.h"
#include "payments/vietqr.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Routes are written with the /api prefix but without the host, the form in which the fake
// transport is scripted and in which calls() lists them, such as "GET /api/user".
const std::string kUser = "/api/user";
const std::string kOrder = "/api/payments/sepay/create";
// One carriage return, 62 blanks and another carriage return. withoutSpinner looks for exactly
// this sequence, so the width has to match what the spinner writes or every test with an animated
// spinner fails.
const std::string kClear = "\r" + std::string(62, ' ') + "\r";
// Ends without a line feed, and the typed answer is not echoed into the captured output. Whatever
// is printed next therefore follows directly: the tests expect kMinimum or the box right behind
// this text. The fixed texts group digits with commas, while computed amounts come out with dots,
// as in 500.000đ.
const std::string kPrompt = "  Nhập số tiền (tối thiểu 100,000đ): ";
const std::string kPackages =
    "  Gói tham khảo:\n"
    "    100,000đ  — chạy App 0.5x ~100 giờ (4 ngày)\n"
    "    500,000đ  — chạy App 1x ~250 giờ (10 ngày)\n"
    "    1,000,000đ — chạy App 2x ~250 giờ (10 ngày)\n"
    "\n";
const std::string kTitle = "\n💰 Kest Container — Nạp tiền\n\n";
const std::string kMinimum = "  ✕ Số tiền tối thiểu 100,000đ\n";
const std::string kFooterAfterContent =
    "  (Bắt buộc ghi đúng nội dung để hệ thống tự nhận)\n"
    "\n"
    "  ⏳ Sau khi chuyển khoản, tiền tự động cộng trong 1-3 phút.\n"
    "  Kiểm tra: kest-container balance\n"
    "\n";

// The output with the spinner's frames (up to the clearing of its line) taken out; a test
// fails when a spinner was left without its line cleared.
std::string withoutSpinner(std::string text) {
  // Only the first frame is searched for, since frames drawn after it lie before the clearing and
  // go with the same erase. After an erase the text behind has moved up to the same index, so the
  // search goes on from there without skipping a second spinner.
  for (std::size_t at = text.find("\r  ⠋"); at != std::string::npos; at = text.find("\r  ⠋", at)) {
    std::size_t end = text.find(kClear, at);
    if (end == std::string::npos) {
      // The failure is recorded but does not stop the test. The loop has to be left here, because
      // the uncleared frame would be found again at the same index forever.
      ADD_FAILURE() << "spinner line never cleared";
      break;
    }
    text.erase(at, end + kClear.size() - at);
  }
  return text;
}

// Splits at line feeds and drops them. Text after the last line feed is not returned: "a\nb" gives
// just "a".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Builds the data of an order reply. The amount 0, its formatted text and the image address are
// decoys: a command that used them instead of the amount entered would print or encode something
// the tests do not expect.
json order(const std::string& bank, const std::string& account, const std::string& holder,
           const std::string& content) {
  return {{"id", "pay-1"},
          {"amount", 0},
          {"amount_formatted", "ignored"},
          {"qr_code_url", "https://img.example/ignored.png"},
          {"transfer_content", content},
          {"bank_info", {{"bank_name", bank}, {"account_number", account}, {"account_name", holder}}}};
}

// A user with a configuration file (token "tok" unless a test writes another) and a service
// behind a scripted transport that knows the balance and makes orders.
class BillingCommandTest : public ::testing::Test {
 protected:
  // The configuration has to exist before a command runs. A test that needs another one overwrites
  // the file afterwards, and restart() leaves that file alone.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/.kest");
    writeConfig(testing::kLoggedInConfig);
    restart();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when this
  // returns. Earlier content is replaced, not appended to.
  void writeConfig(const std::string& text) { std::ofstream(root + "/.kest/config.json") << text; }

  // Gives the test a new transport and a new world, which drops scripted replies, recorded
  // requests, captured output, typed input and the colour setting. The configuration file and the
  // session stay as they were. Scripts and settings must therefore come after this call, and loops
  // call it for each case so that exact comparisons see one command's output.
  void restart(const std::string& input = "") {
    http = std::make_shared<testing::FakeTransport>();
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root;
    // The transport is shared with the context, so the test can still read the recorded requests
    // through http after the command has run.
    world->ctx.http = http;
    world->term.input = input;
  }

  // The service knows a balance of 500.000đ and makes MBBank orders unless the test scripted
  // those routes itself.
  void scriptDefaults() {
    // Asks first so that a test's own reply is kept. This works because balance() and topup() call
    // it just before running the command: a route must be scripted before those calls to count.
    if (!http->scripted("GET", kUser)) {
      http->replyData("GET", kUser,
                      {{"email", "a@b.c"}, {"account", {{"balance", 500000}, {"currency", "VND"}}}});
    }
    if (!http->scripted("POST", kOrder)) {
      http->replyData("POST", kOrder, order("MBBank", "0123456789", "CONG TY KEST", "KEST000001"));
    }
  }
  void balance(const Words& words = {}) {
    scriptDefaults();
    testing::runCommand(world->ctx, session, "balance", words);
  }
  testing::RunOutcome topup(const Words& words) {
    // Both routes are scripted even if the test expects no request, so an unwanted order would
    // succeed and show up in orders() rather than fail for lack of a reply.
    scriptDefaults();
    return testing::runCommand(world->ctx, session, "topup", words);
  }

  // The printed text without spinner frames. Tests that check the spinner itself, or JSON output,
  // read world->out() directly.
  std::string out() const { return withoutSpinner(world->out()); }
  // The bodies of the orders sent.
  std::vector<std::string> orders() const {
    std::vector<std::string> bodies;
    for (const auto& r : http->requests) {
      if (r.method == "POST") bodies.push_back(r.body.value_or("<none>"));
    }
    return bodies;
  }
  // The first Authorization header decides, and a request without one gives false. The index must
  // name a recorded request, because at() throws otherwise.
  bool sentToken(std::size_t i) const {
    for (const auto& [name, value] : http->requests.at(i).headers) {
      if (name == "Authorization") return value == "Bearer tok";
    }
    return false;
  }

  testing::TempDir scratch;
  std::string root;
  std::shared_ptr<testing::FakeTransport> http;
  std::unique_ptr<testing::FakeWorld> world;
  // Kept across restart() within one test, while googletest builds a new fixture for each test. A
  // test that wants a session without earlier use declares its own.
  Session session;
};

TEST_F(BillingCommandTest, BalanceShowsTheAccountsBalanceInGreen) {
  // The half shows the rounding: 1234567.5 is printed as 1.234.568đ, without decimals and with
  // dots between groups of three digits.
  http->replyData("GET", kUser, {{"account", {{"balance", 1234567.5}}}});
  balance();
  EXPECT_EQ(out(), "💰 Số dư: 1.234.568đ\n");
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kUser});
  EXPECT_TRUE(sentToken(0));

  restart();
  world->ctx.color = true;
  balance();
  // The colour covers the amount and its đ but not the label. The 500.000 is the default reply,
  // since restart() dropped the one scripted above.
  EXPECT_EQ(out(), "💰 Số dư: \x1b[32m500.000đ\x1b[0m\n");
}

TEST_F(BillingCommandTest, BalanceOfAReplyWithoutOneIsZero) {
  // An empty object, a null account, a null balance and null data all count as no balance and
  // print 0đ. Values of a wrong type are handled differently below.
  for (const json& data : {json::object(), json{{"account", nullptr}},
                           json{{"account", {{"balance", nullptr}}}}, json(nullptr)}) {
    restart();
    http->replyData("GET", kUser, data);
    balance();
    EXPECT_EQ(out(), "💰 Số dư: 0đ\n") << data.dump();
  }
  // A balance, or an account, sent in another form is an unreadable reply, not a zero.
  for (const auto& [data, message] :
       {std::pair{json{{"account", {{"balance", "lots"}}}}, "balance is a string, expected a number"},
        std::pair{json{{"account", {{"balance", json::array({5})}}}}, "balance is a list, expected a number"},
        std::pair{json{{"account", 5}}, "account is a number, expected an object"}}) {
    restart();
    http->replyData("GET", kUser, data);
    balance();
    EXPECT_EQ(out(), std::string("✕ invalid response: ") + message + "\n") << data.dump();
  }
  // An account that is no object is an unreadable reply, not a zero balance.
  for (const auto& [data, type] : {std::pair{json::array(), "a list"}, std::pair{json("text"), "a string"}}) {
    restart();
    http->replyData("GET", kUser, data);
    balance();
    EXPECT_EQ(out(), std::string("✕ invalid response: expected an object as data, found ") + type + "\n");
  }
}

// Failures print exactly one line, and the colour codes enclose its line feed too. For a 401 the
// text is a fixed hint to log in, so the service's own message does not appear; for a 500 the body
// is shown.
TEST_F(BillingCommandTest, BalanceFailuresAreOneRedLine) {
  struct Case {
    std::string config;
    long status;
    std::string body;
    std::string line;
  };
  for (const Case& c : {
           // Without a token the request goes out without credentials; the refusal is shown.
           Case{R"({"api_endpoint":"http://kest.test/api"})", 401, R"({"message":"Unauthenticated."})",
                "✕ unauthorized: token expired or invalid. Run: kest-container login\n"},
           Case{R"({"api_endpoint":"http://kest.test/api","token":"tok"})", 500, "boom",
                "✕ server error (500): boom\n"},
       }) {
    writeConfig(c.config);
    restart();
    http->reply("GET", kUser, c.status, c.body);
    world->ctx.color = true;
    balance();
    EXPECT_EQ(out(), "\x1b[31m" + c.line + "\x1b[0m") << c.config;
    ASSERT_EQ(http->requests.size(), 1u);
    // The expected value is derived from the configuration: the one with a token contains "tok",
    // the other does not. This ties the header to the file without another field in the table.
    EXPECT_EQ(sentToken(0), c.config.find("tok") != std::string::npos);
  }
  // The configuration of the last case, with its token, is still on disk, but colour is off again
  // in the new world, hence the plain line.
  restart();
  http->fail("GET", kUser, "connection refused");
  balance();
  EXPECT_EQ(out(), "✕ request failed: connection refused\n");
}

TEST_F(BillingCommandTest, TopupWithoutATokenSendsNothing) {
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  // A valid amount is given both as argument and as typed input, so a missing amount cannot be the
  // reason that nothing is sent. Not even the balance is queried.
  restart("200000\n");
  topup({"1000000"});
  EXPECT_EQ(out(), "Chưa đăng nhập. Chạy: kest-container login\n");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(BillingCommandTest, TopupShowsTheOrderItsBoxAndItsQRCode) {
  world->term.outIsTerminal = true;  // the spinner animates only on a terminal
  topup({"1000000"});
  EXPECT_EQ(orders(), std::vector<std::string>{R"({"amount":1000000})"});
  // The balance is asked for before the order is made, which is why the order is request 1 in the
  // token check below.
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kUser, "POST " + kOrder}));
  EXPECT_TRUE(sentToken(1));

  // The QR code carries the reply's bank, account and content and the amount entered (the
  // reply's own amount and image are not used).
  auto qr = renderQRCode(buildVietQRData("MBBank", "0123456789", "KEST000001", 1000000));
  ASSERT_TRUE(qr) << qr.error().message;
  EXPECT_EQ(out(), kTitle +
                       "  Số dư hiện tại: 500.000đ\n"
                       "\n"
                       "  ╔══════════════════════════════════════════╗\n"
                       "  ║         THÔNG TIN CHUYỂN KHOẢN          ║\n"
                       "  ╠══════════════════════════════════════════╣\n"
                       "  ║  Ngân hàng:  MBBank                      ║\n"
                       "  ║  Số TK:      0123456789                  ║\n"
                       "  ║  Chủ TK:     CONG TY KEST                ║\n"
                       "  ║  Số tiền:    1.000.000đ                  ║\n"
                       "  ║  Nội dung:   KEST000001                  ║\n"
                       "  ╚══════════════════════════════════════════╝\n"
                       "\n"
                       "  📱 Quét mã QR bằng app ngân hàng:\n"
                       "\n" +
                       *qr +
                       "\n"
                       "\n"
                       "  ⚠ NỘI DUNG CHUYỂN KHOẢN: KEST000001\n" +
                       kFooterAfterContent);
  // The spinner ran while the order was made, and its line was cleared.
  EXPECT_NE(world->out().find("\r  ⠋ Đang tạo mã thanh toán..."), std::string::npos);
}

// A value and its padding fill 28 columns, and colour codes must not count: Vietcombank takes 11
// and gets 17 blanks, Nguyễn Văn Ánh takes 14 and gets 14, although both its byte count and its
// codes make the string longer.
TEST_F(BillingCommandTest, TopupColoursAndPadsTheBoxByVisibleWidth) {
  http->replyData("POST", kOrder, order("Vietcombank", "0123456789", "Nguyễn Văn Ánh", "NAP123"));
  world->ctx.color = true;
  topup({"150000"});
  const std::string text = out();
  // rfind with position 0 can match only at the start, so this is a test for a prefix. The title's
  // codes enclose its line feed, and the blank line follows after the reset.
  EXPECT_EQ(text.rfind("\n\x1b[1m💰 Kest Container — Nạp tiền\n\x1b[0m\n", 0), 0u) << text;
  EXPECT_NE(text.find("  Số dư hiện tại: \x1b[36m500.000đ\x1b[0m\n"), std::string::npos);
  EXPECT_NE(text.find("  ║  Ngân hàng:  \x1b[36mVietcombank\x1b[0m                 ║\n"), std::string::npos);
  EXPECT_NE(text.find("  ║  Chủ TK:     \x1b[36mNguyễn Văn Ánh\x1b[0m              ║\n"), std::string::npos);
  EXPECT_NE(text.find("  ║  Số tiền:    \x1b[32m150.000đ\x1b[0m                    ║\n"), std::string::npos);
  EXPECT_NE(text.find("  ║  Nội dung:   \x1b[33mNAP123\x1b[0m                      ║\n"), std::string::npos);
  EXPECT_NE(text.find("\x1b[1m  📱 Quét mã QR bằng app ngân hàng:\n\x1b[0m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[33m  ⚠ NỘI DUNG CHUYỂN KHOẢN: NAP123\n\x1b[0m"), std::string::npos);
}

TEST_F(BillingCommandTest, TheBoxsRightBorderLinesUpWhateverTheValues) {
  // Ten visible columns made of 13 code points and 16 bytes, so padding by either of those counts
  // would shift the border.
  const std::string decomposed = "Nguye\u0302\u0303n Va\u0306n";  // combining marks take no column
  for (bool color : {false, true}) {
    restart();
    http->replyData("POST", kOrder, order("Ngân hàng Đông Á", "Tài khoản 01", decomposed, "Nạp tiền"));
    world->ctx.color = color;
    topup({"100000"});
    // The frame and the five value rows (the heading row is a fixed text, one column short).
    int rows = 0;
    for (const std::string& line : linesOf(out())) {
      const bool frame = line.rfind("  ╔", 0) == 0 || line.rfind("  ╠", 0) == 0 || line.rfind("  ╚", 0) == 0;
      // Skips lines outside the box. The heading row begins like a value row, so it needs the
      // separate check on its text.
      if (!frame && line.rfind("  ║  ", 0) != 0) continue;
      if (line.find("THÔNG TIN CHUYỂN KHOẢN") != std::string::npos) continue;
      ++rows;
      // 46 is the indent of 2, the two borders and the 42 columns between them. With colour on,
      // the measured line still holds escape codes, so displayWidth has to leave them out as well.
      EXPECT_EQ(displayWidth(line), 46u) << line;
    }
    // Three frame lines and five value rows. Without this count the test would pass if the filter
    // above matched nothing.
    EXPECT_EQ(rows, 8);
  }
}

TEST_F(BillingCommandTest, ALongValueIsPrintedWholeAndPushesTheBorderOut) {
  // This name takes 43 columns, more than the value column holds. One blank is still kept before
  // the border, so the row becomes 62 columns wide instead of 46.
  const std::string holder = "CONG TY TNHH DICH VU DIEN TOAN DAM MAY KEST";
  http->replyData("POST", kOrder, order("ACB", "1", holder, "KEST000001"));
  topup({"100000"});
  EXPECT_NE(out().find("  ║  Chủ TK:     " + holder + " ║\n"), std::string::npos) << out();
}

// The argument is read more strictly than the typed answer. "1,000,000" and "1000000đ" are turned
// down as arguments and lead to the prompt, where separators, surrounding blanks and a trailing đ
// are accepted. The minimum itself is allowed: 100000 passes and 99999 does not. At the prompt
// "99.999" means 99999, so it is refused. An unusable argument is no error by itself; only the
// answer to the prompt decides.
TEST_F(BillingCommandTest, TheAmountFromTheArgumentOrThePrompt) {
  struct Case {
    std::vector<std::string> words;
    std::string input;
    bool prompted;
    std::string sent;  // the order's body; empty when refused
  };
  for (const Case& c : {
           Case{{"1000000"}, "", false, R"({"amount":1000000})"},
           Case{{"100000"}, "", false, R"({"amount":100000})"},
           Case{{"1e6"}, "", false, R"({"amount":1000000})"},
           Case{{"1000000", "extra", "words"}, "", false, R"({"amount":1000000})"},
           Case{{"99999"}, "150000\n", true, R"({"amount":150000})"},
           Case{{"1,000,000"}, "1.000.000đ\n", true, R"({"amount":1000000})"},
           Case{{"abc"}, "1,000,000\n", true, R"({"amount":1000000})"},
           Case{{}, "1000000\n", true, R"({"amount":1000000})"},
           Case{{}, "  2.000.000 \n", true, R"({"amount":2000000})"},
           Case{{}, "100000", true, R"({"amount":100000})"},  // a last line without a line feed
           Case{{"-500000"}, "500.000đ\n", true, R"({"amount":500000})"},
           Case{{}, "99.999\n", true, ""},
           Case{{}, "\n", true, ""},
           Case{{}, "", true, ""},  // end of input
           Case{{}, "một triệu\n", true, ""},
           Case{{"1000000đ"}, "nope\n", true, ""},
           Case{{"NaN"}, "", true, ""},
           Case{{"Inf"}, "Inf\n", true, ""},
       }) {
    restart(c.input);
    const Outcome outcome = topup(c.words);
    const std::string label = (c.words.empty() ? "-" : c.words[0]) + " / " + c.input;
    const std::string text = out();
    const std::string asked = kPackages + kPrompt;
    EXPECT_EQ(text.find(asked) != std::string::npos, c.prompted) << label << "\n" << text;
    // Both empty means a refusal at the end of input. A typed but empty line has the input "\n"
    // and goes to the next branch, which is what separates Declined from Failed.
    if (c.sent.empty() && c.input.empty()) {
      // Nobody is there to type the amount: the line says how to give it instead.
      EXPECT_EQ(outcome, Outcome::Declined) << label;
      EXPECT_TRUE(orders().empty()) << label;
      EXPECT_EQ(text, kTitle + "  Số dư hiện tại: 500.000đ\n\n" + asked +
                          "\n  ⚠ Không có dữ liệu nhập. Dùng: kest-container topup 200000\n")
          << label;
    } else if (c.sent.empty()) {
      EXPECT_EQ(outcome, Outcome::Failed) << label;
      EXPECT_TRUE(orders().empty()) << label;
      // The whole output is compared, which shows that the prompt is given once and not repeated
      // after a wrong answer.
      EXPECT_EQ(text, kTitle + "  Số dư hiện tại: 500.000đ\n\n" + asked + kMinimum) << label;
    } else {
      EXPECT_EQ(outcome, Outcome::Ok) << label;
      EXPECT_EQ(orders(), std::vector<std::string>{c.sent}) << label;
      EXPECT_NE(text.find("KEST000001"), std::string::npos) << label;
    }
  }
}

// --output json: the order as the service sent it, the amount and the VietQR payload; no box
// and no QR drawing anywhere.
TEST_F(BillingCommandTest, TopupJsonGivesTheOrderAndThePayload) {
  // execute() is called directly so that the -o option is parsed, and this bypasses topup(), which
  // would have scripted the default replies.
  scriptDefaults();
  world->ctx.color = true;
  EXPECT_EQ(execute(world->ctx, session, {"topup", "200000", "-o", "json"}), 0) << world->term.stderrText;
  // Parsing throws if other text surrounds the document, so this also checks that the title,
  // balance line and box stay out of this output.
  const json doc = json::parse(world->out());
  // The order keeps the reply's own amount of 0, while the separate amount field below holds the
  // 200000 entered.
  EXPECT_EQ(doc["order"], order("MBBank", "0123456789", "CONG TY KEST", "KEST000001"));
  EXPECT_EQ(doc["amount"], 200000);
  EXPECT_EQ(doc["vietqr"], buildVietQRData("MBBank", "0123456789", "KEST000001", 200000));
  EXPECT_EQ(world->out().find('\x1b'), std::string::npos);
  EXPECT_EQ(world->term.stderrText.find("THÔNG TIN CHUYỂN KHOẢN"), std::string::npos);
  EXPECT_EQ(world->term.stderrText.find("▀"), std::string::npos);

  // Without a bank there is no payload to give.
  restart();
  http->replyData("POST", kOrder, order("", "", "", "KEST000002"));
  // The order is scripted already, so this adds just the balance reply.
  scriptDefaults();
  Session fresh;
  EXPECT_EQ(execute(world->ctx, fresh, {"topup", "200000", "-o", "json"}), 0);
  EXPECT_TRUE(json::parse(world->out())["vietqr"].is_null());
}

// Checks the outcomes and not the texts. A 401 gives NotLoggedIn for either command, whereas
// another refused status, an unreadable body or a failed connection gives Failed. In the topup
// cases the balance query succeeds, so the outcome comes from the order.
TEST_F(BillingCommandTest, TopupAndBalanceStatuses) {
  const struct {
    std::string what;
    std::string command;
    Words words;
    std::function<void(testing::FakeTransport&)> script;
    Outcome outcome;
  } cases[] = {
      {"order refused",
       "topup",
       {"200000"},
       [](auto& t) { t.reply("POST", kOrder, 422, R"({"message":"no"})"); },
       Outcome::Failed},
      {"token refused at the order",
       "topup",
       {"200000"},
       [](auto& t) { t.reply("POST", kOrder, 401, "{}"); },
       Outcome::NotLoggedIn},
      {"order unreadable",
       "topup",
       {"200000"},
       [](auto& t) { t.reply("POST", kOrder, 200, "<html>"); },
       Outcome::Failed},
      {"balance", "balance", {}, [](auto&) {}, Outcome::Ok},
      {"balance, token refused",
       "balance",
       {},
       [](auto& t) { t.reply("GET", kUser, 401, "{}"); },
       Outcome::NotLoggedIn},
      {"balance, unreachable",
       "balance",
       {},
       [](auto& t) { t.fail("GET", kUser, "refused"); },
       Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // Must run before scriptDefaults(), which then fills in only the routes the case left open.
    c.script(*http);
    scriptDefaults();
    EXPECT_EQ(testing::runCommand(world->ctx, session, c.command, c.words), c.outcome) << out();
  }
}

TEST_F(BillingCommandTest, BalanceJsonIsTheAccountAsSent) {
  const json account = {
      {"email", "a@b.c"}, {"account", {{"balance", 1234.5}, {"currency", "VND"}}}, {"x", 1}};
  http->replyData("GET", kUser, account);
  EXPECT_EQ(execute(world->ctx, session, {"balance", "-o", "json"}), 0);
  EXPECT_EQ(json::parse(world->out()), account);
}

TEST_F(BillingCommandTest, TheRefusalIsRed) {
  restart("99.999\n");
  world->ctx.color = true;
  topup({});
  // The red begins directly behind the prompt, on the same line, and encloses the refusal together
  // with its line feed.
  EXPECT_NE(out().find(kPrompt + "\x1b[31m" + kMinimum + "\x1b[0m"), std::string::npos) << out();
}

// The order carries 100000.5 unchanged, while the box and the payload show 100000. Together with
// 1234567.5 printed as 1.234.568đ this fits rounding halves to the even neighbour; rounding halves
// up would give 100.001đ here and break the test.
TEST_F(BillingCommandTest, AFractionIsSentAsEnteredAndRoundedInTheQRCode) {
  topup({"100000.5"});
  EXPECT_EQ(orders(), std::vector<std::string>{R"({"amount":100000.5})"});
  EXPECT_NE(out().find("  ║  Số tiền:    100.000đ                    ║\n"), std::string::npos) << out();
  const std::string payload = buildVietQRData("MBBank", "0123456789", "KEST000001", 100000.5);
  // The amount's digits 100000 stand behind their own length, 06. A payload that kept the fraction
  // would have another length and would not match.
  ASSERT_NE(payload.find("5406100000"), std::string::npos);
  auto qr = renderQRCode(payload);
  ASSERT_TRUE(qr);
  EXPECT_NE(out().find(*qr), std::string::npos);
}

// The balance is only shown for information, so topup goes on without it, even after a 401. The
// line and the blank line after it are both left out: the box, or the packages and prompt, follow
// the title directly.
TEST_F(BillingCommandTest, AFailedBalanceQueryIsPassedOverSilently) {
  for (long status : {401L, 500L}) {
    restart();
    http->reply("GET", kUser, status, "{}");
    topup({"200000"});
    const std::string text = out();
    EXPECT_EQ(text.rfind(kTitle + "  ╔", 0), 0u) << text;
    EXPECT_EQ(orders().size(), 1u);
  }
  restart("300000\n");
  http->fail("GET", kUser, "timeout");
  topup({});
  EXPECT_EQ(out().rfind(kTitle + kPackages + kPrompt + "  ╔", 0), 0u) << out();
}

TEST_F(BillingCommandTest, AFailedOrderIsOneRedLineAndEndsTheCommand) {
  struct Case {
    long status;
    std::string body;
    std::string line;
  };
  for (const Case& c : {
           Case{422, R"({"message":"The amount field must not be greater than 100000000."})",
                "  ✕ Lỗi: validation error: The amount field must not be greater than 100000000.\n"},
           Case{500, "down", "  ✕ Lỗi: server error (500): down\n"},
       }) {
    restart();
    http->reply("POST", kOrder, c.status, c.body);
    world->ctx.color = true;
    topup({"200000"});
    const std::string text = out();
    // The 9 is the length of the colour codes, 5 bytes to switch red on and 4 to reset. The check
    // comes first because the subtraction below would wrap around on a shorter text.
    ASSERT_GE(text.size(), c.line.size() + 9);
    // Compares the end of the output, so nothing may be printed after the error line.
    EXPECT_EQ(text.substr(text.size() - c.line.size() - 9), "\x1b[31m" + c.line + "\x1b[0m") << text;
    EXPECT_EQ(text.find("╔"), std::string::npos);
  }
}

TEST_F(BillingCommandTest, AnUnknownBankStillGetsAQRCodeWithTheFallbackBin) {
  http->replyData("POST", kOrder, order("Kest Bank", "555", "KEST", "KEST000009"));
  topup({"200000"});
  const std::string payload = buildVietQRData("Kest Bank", "555", "KEST000009", 200000);
  // Makes sure that the unknown name really led to the fallback number in the payload before the
  // drawing is compared; otherwise the comparison would hold for whatever bank number was used.
  ASSERT_NE(payload.find("0006970416"), std::string::npos);
  auto qr = renderQRCode(payload);
  ASSERT_TRUE(qr);
  EXPECT_NE(out().find("  📱 Quét mã QR bằng app ngân hàng:\n\n" + *qr + "\n"), std::string::npos) << out();
}

TEST_F(BillingCommandTest, AnEmptyBankNameShowsTheBoxAndTheContentButNoQRCode) {
  // Two forms of a reply without a bank: empty name with an account number, and no bank_info at
  // all. The second must not be treated as an unreadable reply.
  for (const json& data :
       {order("", "0123456789", "KEST", "KEST000002"), json{{"transfer_content", "KEST000002"}}}) {
    restart();
    http->replyData("POST", kOrder, data);
    topup({"200000"});
    const std::string text = out();
    EXPECT_EQ(text.find("📱"), std::string::npos) << text;
    EXPECT_EQ(text.find("█"), std::string::npos);
    // The bank row is all blanks after its label. The account row is matched only up to its label,
    // because its value differs between the two replies.
    EXPECT_NE(text.find("  ║  Ngân hàng:                              ║\n"
                        "  ║  Số TK:      "),
              std::string::npos)
        << text;
    // Without a QR code its heading goes too, which leaves two blank lines between the box and the
    // warning. The transfer content is still printed, so the payment can be made by hand.
    const std::string tail =
        "  ╚══════════════════════════════════════════╝\n\n\n  ⚠ NỘI DUNG CHUYỂN KHOẢN: KEST000002\n" +
        kFooterAfterContent;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << data.dump();
  }
}

}  // namespace
}  // namespace kest
