// plans, upgrade and usage against a scripted service.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Carries its method because it is only compared with entries of calls(). The other four are bare
// paths, used as a target when a reply is scripted and, with a method in front, as an expected
// call.
const std::string kSearch = "GET /api/container-apps?search=api";
const std::string kPlans = "/api/container-app-plans";
const std::string kApp = "/api/container-apps/a1";
const std::string kDeploy = "/api/container-apps/a1/deploy";
const std::string kBilling = "/api/container-apps/a1/billing";

// A user in a project directory whose .kest.yml names the app "api" (id "a1"), the service
// behind a scripted transport. The token is set unless a test clears it.
class PlansCommandTest : public ::testing::Test {
 protected:
  // The directories come first: an ofstream does not create them, and a failed open would pass
  // without a word. restart() comes last, as it hands paths under root to the new world.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    writeConfig(testing::kLoggedInConfig);
    std::ofstream(root + "/project/.kest.yml") << "name: api\n";
    restart();
  }
  // Opening truncates, so the new text replaces the whole configuration. The temporary stream
  // closes at the end of the statement, so the text is on disk before a command runs. restart()
  // does not touch the file: what a test writes here holds for the runs after it.
  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }

  // Starts over with a new transport and a new world, which drops scripted replies, recorded
  // requests, printed output and the colour setting. Replies and ctx.color must therefore be set
  // after this call, not before. The files on disk and the session stay as they are.
  void restart(const std::string& input = "") {
    http = std::make_shared<testing::FakeTransport>();
    // This reply ties the name api to the id a1, which the paths kApp, kDeploy and kBilling
    // contain.
    http->replyData("GET", "/api/container-apps?search=api",
                    json::array({{{"id", "a1"}, {"name", "api"}, {"slug", "api"}, {"state", "running"}}}));
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    // The fixture keeps its own pointer to the same transport, so replies scripted after this line
    // still reach the command, and its requests can be read back.
    world->ctx.http = http;
    world->term.input = input;
  }

  std::string out() const { return world->out(); }
  // Returns null when nothing matches. The pointer leads into http->requests, so it must not be
  // kept across a restart() or another command.
  const HttpRequest* lastRequest(const std::string& method, const std::string& target) const {
    const HttpRequest* found = nullptr;
    // Runs to the end without stopping at the first match, so of several equal requests the latest
    // one is found.
    for (const auto& r : http->requests)
      if (r.method == method && testing::FakeTransport::targetOf(r.url) == target) found = &r;
    return found;
  }

  // Declared first, so destroyed last, after the world and the transport.
  testing::TempDir scratch;
  std::string root;
  std::shared_ptr<testing::FakeTransport> http;
  std::unique_ptr<testing::FakeWorld> world;
  // restart() leaves it alone, so a test that runs several commands uses the same session for all
  // of them.
  Session session;
};

// ---- plans ----

const std::string kPlansBanner = "\n  Tất cả gói được dùng thử MIỄN PHÍ 7 NGÀY\n\n";

TEST_F(PlansCommandTest, PlansTableShowsResourcesAndPricesInReplyOrder) {
  // The values cover the unit formats: cpu 500 prints as 0.5, storage 10240 as 10 GB, and storage
  // 500, below 1024, stays in MB. Widths count characters, not bytes: Gói Lớn fills the same seven
  // places as app-05x, although it takes ten bytes in UTF-8.
  http->replyData("GET", kPlans,
                  json::array({
                      {{"id", "p1"},
                       {"name", "Mini"},
                       {"slug", "app-05x"},
                       {"cpu", 500},
                       {"memory", 512},
                       {"storage", 10240},
                       {"price_hourly", 1200}},
                      // 1536 MB is 1 GB (whole division); 12345.5 rounds half to even.
                      {{"id", "p2"},
                       {"name", "Gói Lớn"},
                       {"slug", "big"},
                       {"cpu", 2000},
                       {"memory", 1536},
                       {"storage", 500},
                       {"price_hourly", 12345.5}},
                  }));
  testing::runCommand(world->ctx, session, "plans", {});
  EXPECT_EQ(out(), kPlansBanner +
                       "┌─────────┬─────────┬──────┬────────┬────────┬─────────┐\n"
                       "│ GÓI     │ SLUG    │ VCPU │ RAM    │ SSD    │ GIÁ/GIỜ │\n"
                       "├─────────┼─────────┼──────┼────────┼────────┼─────────┤\n"
                       "│ Mini    │ app-05x │ 0.5  │ 512 MB │ 10 GB  │ 1.200đ  │\n"
                       "│ Gói Lớn │ big     │ 2.0  │ 1 GB   │ 500 MB │ 12.346đ │\n"
                       "└─────────┴─────────┴──────┴────────┴────────┴─────────┘\n");
  // The whole list is compared, so this also holds that plans does not look up the app, though the
  // project names one.
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kPlans});
}

TEST_F(PlansCommandTest, PlansWithoutAnyPlanStillPrintsTheHeader) {
  const std::string headerOnly =
      "┌─────┬──────┬──────┬─────┬─────┬─────────┐\n"
      "│ GÓI │ SLUG │ VCPU │ RAM │ SSD │ GIÁ/GIỜ │\n"
      "├─────┼──────┼──────┼─────┼─────┼─────────┤\n"
      "└─────┴──────┴──────┴─────┴─────┴─────────┘\n";
  // An empty list and null both mean no plans. With no rows the header alone sets the widths: the
  // SLUG column shrinks from seven places to four.
  for (const json& data : {json::array(), json(nullptr)}) {
    restart();
    http->replyData("GET", kPlans, data);
    testing::runCommand(world->ctx, session, "plans", {});
    EXPECT_EQ(out(), kPlansBanner + headerOnly) << data.dump();
  }
  // Data that is no list is an unreadable reply, not an empty one.
  for (const json& data : {json::object(), json("plans")}) {
    restart();
    http->replyData("GET", kPlans, data);
    testing::runCommand(world->ctx, session, "plans", {});
    // Compares only the fixed start of the message; what follows the word found is left open.
    EXPECT_TRUE(out().starts_with("✕ invalid response: expected a list as data, found ")) << out();
    // The banner spells gói in small letters, so the capital form can only come from the table
    // header.
    EXPECT_EQ(out().find("GÓI"), std::string::npos) << out();
  }
}

TEST_F(PlansCommandTest, PlansInColourHasABoldBanner) {
  http->replyData("GET", kPlans, json::array());
  // Belongs to the present context, so no restart() may come between this line and the run.
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "plans", {});
  // Cuts the output at the first box corner, so the check covers the banner and nothing of the
  // table. The bold span takes in the banner's own line feed; the empty line comes after the
  // reset.
  EXPECT_EQ(out().substr(0, out().find("┌")),
            "\n\x1b[1m  Tất cả gói được dùng thử MIỄN PHÍ 7 NGÀY\n\x1b[0m\n");
}

// The plan list needs no login: without a token it is asked for without Authorization.
TEST_F(PlansCommandTest, PlansWithoutATokenSendsNoAuthorization) {
  // Leaves an endpoint but no token. SetUp has already built the world, which does no harm, since
  // the file is read when the command runs.
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  http->replyData("GET", kPlans, json::array());
  testing::runCommand(world->ctx, session, "plans", {});
  // Must stop the test on failure, because the next line takes element 0.
  ASSERT_EQ(http->requests.size(), 1u);
  for (const auto& [name, value] : http->requests[0].headers) EXPECT_NE(name, "Authorization") << value;
  EXPECT_EQ(out().substr(0, kPlansBanner.size()), kPlansBanner);
}

TEST_F(PlansCommandTest, PlansFailureIsOneRedLine) {
  // The body is plain text, not JSON, and is shown as it is after the status.
  http->reply("GET", kPlans, 500, "down");
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "plans", {});
  EXPECT_EQ(out(), "\x1b[31m✕ server error (500): down\n\x1b[0m");

  // The new context has colour off, so the next line is expected without escapes.
  restart();
  // Scripts an exchange that ends without any status; its text is passed on after "request
  // failed".
  http->fail("GET", kPlans, "connection refused");
  testing::runCommand(world->ctx, session, "plans", {});
  EXPECT_EQ(out(), "✕ request failed: connection refused\n");
}

TEST_F(PlansCommandTest, AnUnreadableConfigurationIsReported) {
  // Written once before the loop, since restart() keeps the file.
  writeConfig("{not json");
  for (const std::string command : {"plans", "upgrade", "usage"}) {
    restart();
    testing::runCommand(world->ctx, session, command, {});
    // With position 0 rfind can match only at the very start, so this is a prefix check. The rest
    // of the message is not pinned down.
    EXPECT_EQ(out().rfind("✕ ", 0), 0u) << out();
    // The first line feed must be the last character. Empty output would make both sides npos, so
    // it takes the prefix check above to rule that out.
    EXPECT_EQ(out().find('\n'), out().size() - 1) << out();  // one line
    // The configuration is read before the first request, so not even the app search goes out.
    EXPECT_TRUE(http->requests.empty());
  }
}

// ---- upgrade ----

const json kTwoPlans = json::array({
    {{"id", "p1"}, {"slug", "s1"}, {"name", "Mini"}, {"cpu", 500}, {"memory", 512}, {"price_hourly", 1000}},
    {{"id", "p2"}, {"slug", "s2"}, {"name", "Pro"}, {"cpu", 2000}, {"memory", 2048}, {"price_hourly", 4000}},
});
// The cost line a change to one of kTwoPlans shows (one replica; the balance is not scripted,
// so its line is left out).
std::string costLine(const std::string& plan, bool inTrial = false) {
  // Thirty days are 720 hours: 1000 × 720 = 720.000 and 4000 × 720 = 2.880.000. Any name other
  // than Mini gets the Pro line, so a third plan would need its own branch.
  return "  💰 Chi phí:  " + std::string(inTrial ? "đang dùng thử miễn phí, sau đó " : "") +
         (plan == "Mini" ? "1.000đ/giờ × 1 · ≈ 720.000đ/30 ngày\n"
                         : "4.000đ/giờ × 1 · ≈ 2.880.000đ/30 ngày\n");
}

// Ends at the prompt without a line feed, and the scripted answer is not echoed, so the expected
// text after it starts with one. Sizes have no space before the unit here, unlike in the plans
// table: 2048 gives 2GB.
const std::string kMenu =
    "  📦 Chọn gói (tất cả miễn phí 7 ngày):\n\n"
    "    [1]  Mini        0.5 vCPU · 512MB RAM · 1.000đ/giờ\n"
    "    [2]  Pro         2.0 vCPU · 2GB RAM · 4.000đ/giờ\n"
    "\n  Chọn gói [1-2]: ";

TEST_F(PlansCommandTest, UpgradeChangesThePlanAndAsksForARedeploy) {
  struct Case {
    json app;
    std::string input;
    // Everything between the app line and the menu: the current plan and, where it applies, the
    // trial line.
    std::string heading;
    std::string chosenId;
    std::string chosenName;
  };
  const std::string trial = "  🎁 Đang dùng thử miễn phí\n";
  // The answers vary in form as well as in choice: the spaces around the number in the third case
  // are dropped, so it counts as a plain 2.
  for (const Case& c : {
           Case{{{"id", "a1"}, {"plan", {{"name", "Mini"}}}, {"is_in_trial", true}},
                "2\n",
                "  📦 Gói hiện tại: Mini\n" + trial,
                "p2",
                "Pro"},
           Case{{{"id", "a1"}, {"plan", {{"name", "Pro"}}}, {"is_in_trial", false}},
                "1\n",
                "  📦 Gói hiện tại: Pro\n",
                "p1",
                "Mini"},
           // The plan the app is on is not refused: sent again and redeployed.
           Case{{{"id", "a1"}, {"plan", {{"name", "Pro"}}}}, " 2 \n", "  📦 Gói hiện tại: Pro\n", "p2", "Pro"},
           // No plan object: an empty plan name. A last line without a line feed counts.
           Case{{{"id", "a1"}}, "1", "  📦 Gói hiện tại: \n", "p1", "Mini"},
       }) {
    // Comes before the replies, which a later restart() would throw away with the old transport.
    restart(c.input);
    http->replyData("GET", kApp, c.app);
    http->replyData("GET", kPlans, kTwoPlans);
    http->replyData("PUT", kApp, json::object());
    http->replyData("POST", kDeploy, json::object());
    testing::runCommand(world->ctx, session, "upgrade", {});
    // The default in value() covers the two cases whose app has no is_in_trial member.
    EXPECT_EQ(out(), "\n  📱 App: api\n" + c.heading + "\n" + kMenu + "\n  Đổi gói sang " + c.chosenName +
                         "...\n" + costLine(c.chosenName, c.app.value("is_in_trial", false)) +
                         "  ✓ Đã đổi sang gói " + c.chosenName + "\n\n")
        << c.app.dump();
    // The order is checked too. GET /api/user comes after the choice and before the change, and
    // having no scripted reply for it does not stop the command. The redeploy follows the change
    // it is to apply.
    EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp, "GET " + kPlans,
                                                       "GET /api/user", "PUT " + kApp, "POST " + kDeploy}));
    const HttpRequest* put = lastRequest("PUT", kApp);
    ASSERT_NE(put, nullptr);
    // The id from the plan list is sent, not the number typed nor the slug: the answer 2 gives
    // {"container_app_plan_id":"p2"}.
    EXPECT_EQ(*put->body, R"({"container_app_plan_id":")" + c.chosenId + R"("})");
    const HttpRequest* deploy = lastRequest("POST", kDeploy);
    ASSERT_NE(deploy, nullptr);
    // The body must be absent, which is not the same as an empty one.
    EXPECT_FALSE(deploy->body.has_value());
  }
}

// Moving an app to another plan redeploys it and changes its bill: only a number from the
// list does that. The end of input, an empty line or any other answer changes nothing.
TEST_F(PlansCommandTest, UpgradeWithoutAValidNumberChangesNothing) {
  // Covers end of input, an empty line, numbers outside 1 to 2, text, a sign, a fraction, and
  // twenty digits that no 64-bit integer holds, which must be refused rather than wrap or throw.
  for (const std::string input : {"", "\n", "9\n", "x\n", "0\n", "-1\n", "1.5\n", "99999999999999999999\n"}) {
    SCOPED_TRACE(input);
    restart(input);
    http->replyData("GET", kApp, {{"plan", {{"name", "Pro"}}}});
    http->replyData("GET", kPlans, kTwoPlans);
    // The replies for a change are at hand, so it is the command's own decision, and not a missing
    // reply, that keeps the plan as it is.
    http->replyData("PUT", kApp, json::object());
    http->replyData("POST", kDeploy, json::object());
    // The user's "no": status 2.
    EXPECT_EQ(testing::runCommand(world->ctx, session, "upgrade", {}), Outcome::Declined);
    EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Pro\n\n" + kMenu +
                         "\n  ⚠ Chưa chọn gói hợp lệ — không thay đổi gì.\n");
    // The run ends at the plan list: GET /api/user, which follows a valid choice, is not sent
    // either.
    EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp, "GET " + kPlans}));
  }
}

TEST_F(PlansCommandTest, UpgradeInColour) {
  restart("1\n");
  world->ctx.color = true;
  http->replyData("GET", kApp, {{"plan", {{"name", "Pro"}}}, {"is_in_trial", true}});
  // Only the first plan is offered, so the menu differs from kMenu. The test compares the text
  // before and after the menu and leaves the menu itself open.
  http->replyData("GET", kPlans, json::array({kTwoPlans[0]}));
  http->replyData("PUT", kApp, json::object());
  http->replyData("POST", kDeploy, json::object());
  testing::runCommand(world->ctx, session, "upgrade", {"api"});
  const std::string text = out();
  // The first bold escape marks where the heading ends, so this compares all that is printed
  // before it.
  EXPECT_EQ(
      text.substr(0, text.find("\x1b[1m")),
      "\n  📱 App: \x1b[36mapi\x1b[0m\n  📦 Gói hiện tại: \x1b[33mPro\x1b[0m\n  🎁 Đang dùng thử miễn phí\n\n");
  // The cost line has no colour even in this mode, so costLine() serves unchanged. The green span
  // takes in the line feed of the success line, and the closing empty line follows the reset.
  const std::string tail = "\n  Đổi gói sang \x1b[36mMini\x1b[0m...\n" + costLine("Mini", true) +
                           "\x1b[32m  ✓ Đã đổi sang gói Mini\n\x1b[0m\n";
  // Guards the subtraction below: the sizes are unsigned, so a shorter text would wrap to a huge
  // offset and make substr throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Reading the app is only for the heading: its failure is silent and the change goes on.
TEST_F(PlansCommandTest, UpgradeGoesOnWhenTheAppCannotBeRead) {
  restart("2\n");
  // Neither the status nor the body may appear in the output. The plan name stays empty and no
  // trial is assumed, so the cost line lacks the trial prefix.
  http->reply("GET", kApp, 500, "oops");
  http->replyData("GET", kPlans, kTwoPlans);
  http->replyData("PUT", kApp, json::object());
  http->replyData("POST", kDeploy, json::object());
  testing::runCommand(world->ctx, session, "upgrade", {});
  EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: \n\n" + kMenu + "\n  Đổi gói sang Pro...\n" +
                       costLine("Pro") + "  ✓ Đã đổi sang gói Pro\n\n");
}

TEST_F(PlansCommandTest, ARefusedPlanChangeSendsNoRedeploy) {
  struct Case {
    long status;  // 0: the exchange fails
    // The reply body or, for status 0, the error text handed to fail().
    std::string body;
    std::string line;
  };
  for (const Case& c : {
           Case{422, R"({"message":"The selected plan is invalid."})",
                "  ✕ validation error: The selected plan is invalid.\n"},
           Case{0, "timed out", "  ✕ request failed: timed out\n"},
       }) {
    restart("1\n");
    http->replyData("GET", kApp, {{"plan", {{"name", "Pro"}}}});
    http->replyData("GET", kPlans, kTwoPlans);
    if (c.status == 0)
      http->fail("PUT", kApp, c.body);
    else
      http->reply("PUT", kApp, c.status, c.body);
    testing::runCommand(world->ctx, session, "upgrade", {});
    // Heading, menu and cost line are already out when the PUT fails; the error takes the place of
    // the success line.
    EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Pro\n\n" + kMenu + "\n  Đổi gói sang Mini...\n" +
                         costLine("Mini") + c.line);
    EXPECT_EQ(lastRequest("POST", kDeploy), nullptr);
  }
}

TEST_F(PlansCommandTest, UpgradeWithoutPlansEndsAfterSelectPlansLine) {
  // A failed request and an empty list end the same way, with one line that shows neither status
  // nor body.
  for (bool failing : {true, false}) {
    restart("1\n");
    http->replyData("GET", kApp, {{"plan", {{"name", "Pro"}}}});
    if (failing)
      http->reply("GET", kPlans, 500, "x");
    else
      http->replyData("GET", kPlans, json::array());
    // A failure, not the user's "no", though the answer was never read.
    EXPECT_EQ(testing::runCommand(world->ctx, session, "upgrade", {}), Outcome::Failed);
    EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Pro\n\n✕ Không lấy được danh sách gói.\n");
    EXPECT_EQ(lastRequest("PUT", kApp), nullptr);
  }
}

// --plan names the plan by its slug: no menu, no answer read. A slug the service does not
// offer changes nothing.
TEST_F(PlansCommandTest, UpgradeWithAPlanSlug) {
  // The waiting answer 1 would choose Mini while the flag chooses Pro, so the result tells which
  // of them was used.
  restart("1\n");
  http->replyData("GET", kApp, {{"plan", {{"name", "Mini"}}}});
  http->replyData("GET", kPlans, kTwoPlans);
  http->replyData("PUT", kApp, json::object());
  http->replyData("POST", kDeploy, json::object());
  testing::setFlag(session, "upgrade", "plan", std::string("s2"));
  EXPECT_EQ(testing::runCommand(world->ctx, session, "upgrade", {}), Outcome::Ok);
  EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Mini\n\n  Đổi gói sang Pro...\n" + costLine("Pro") +
                       "  ✓ Đã đổi sang gói Pro\n\n");
  const HttpRequest* put = lastRequest("PUT", kApp);
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(*put->body, R"({"container_app_plan_id":"p2"})");
  // Takes the line the command must have left behind. Had the menu read it, the input would be at
  // its end and the check below would fail.
  auto unread = world->term.readLine();
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(unread->text, "1");

  restart();
  http->replyData("GET", kApp, {{"plan", {{"name", "Mini"}}}});
  http->replyData("GET", kPlans, kTwoPlans);
  // The session is still the one of the first half, so the flag is set again for the second run.
  testing::setFlag(session, "upgrade", "plan", std::string("gold"));
  // An unknown slug counts as a failure, not as the user's "no" that a wrong menu answer gives.
  EXPECT_EQ(testing::runCommand(world->ctx, session, "upgrade", {}), Outcome::Failed);
  // The error follows the heading directly, without the empty line that otherwise comes before the
  // menu or the change.
  EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Mini\n✕ Gói 'gold' không tồn tại.\n");
  EXPECT_EQ(lastRequest("PUT", kApp), nullptr);
}

// The plan is changed (and billed at the new rate) even when the redeploy does not go
// through: the success line stays true, and a warning says the redeploy failed.
TEST_F(PlansCommandTest, AFailedRedeployIsWarnedAboutAfterTheSuccessLine) {
  restart("2\n");
  http->replyData("GET", kApp, {{"plan", {{"name", "Mini"}}}});
  http->replyData("GET", kPlans, kTwoPlans);
  http->replyData("PUT", kApp, json::object());
  // Only the last step fails, when the new plan has already been accepted.
  http->reply("POST", kDeploy, 500, "busy");
  testing::runCommand(world->ctx, session, "upgrade", {});
  // The closing empty line moves behind the warning, so the two lines stay together.
  EXPECT_EQ(out(), "\n  📱 App: api\n  📦 Gói hiện tại: Mini\n\n" + kMenu + "\n  Đổi gói sang Pro...\n" +
                       costLine("Pro") +
                       "  ✓ Đã đổi sang gói Pro\n  ⚠ Redeploy thất bại: server error (500): busy\n\n");
}

// ---- usage ----

const std::string kPeriodsTable =
    "┌──────────────────┬──────────────────┬────────┬─────────┐\n"
    "│ TỪ               │ ĐẾN              │ GIÁ/H  │ SỐ TIỀN │\n"
    "├──────────────────┼──────────────────┼────────┼─────────┤\n"
    "│ 2025-01-05T08:30 │ 2025-01-05T09:30 │ 2.000đ │ 1.234đ  │\n"
    "│ 2025-01-05       │                  │ 4.000đ │ 4.000đ  │\n"
    "└──────────────────┴──────────────────┴────────┴─────────┘\n";
// Times are cut to sixteen characters, so 2025-01-05T09:30:59.123Z ends at 09:30; a shorter one is
// printed whole and a missing one leaves its cell empty. The amount 1234.5 rounds half to even and
// gives 1.234, not 1.235.
const json kPeriods = json::array({
    {{"period_start", "2025-01-05T08:30:00Z"},
     {"period_end", "2025-01-05T09:30:59.123Z"},
     {"hourly_rate", 2000},
     {"amount", 1234.5}},
    {{"period_start", "2025-01-05"}, {"hourly_rate", 4000}, {"amount", 4000}},  // short and missing times
});

TEST_F(PlansCommandTest, UsageReadsBothReplyShapes) {
  struct Case {
    // Either an object with the summary and the periods under data, or the bare list. nlohmann
    // turns braces around pairs that start with a string into an object, so lists are spelt
    // json::array.
    json data;
    std::string printed;
  };
  // An unreadable reply prints its error and nothing else, even when the bad member sits inside a
  // list entry: the reply is checked before the first line is printed. In the case with two wrong
  // members total_spent is reported, so it is checked ahead of auto_scale_plan.
  for (const Case& c : {
           Case{{{"total_spent", 1234567.4},
                 {"current_plan", "App 2x"},
                 {"original_plan", "App 1x"},
                 {"auto_scale_plan", true},
                 {"data", kPeriods}},
                "\n  💰 Tổng chi phí: 1.234.567đ\n  📦 Gói hiện tại: App 2x\n"
                "  📦 Gói gốc:      App 1x (auto-scaled)\n  🔄 Auto-scale:   true\n\n" +
                    kPeriodsTable},
           // The bare list: a zero summary and the periods.
           Case{kPeriods,
                "\n  💰 Tổng chi phí: 0đ\n  📦 Gói hiện tại: \n  🔄 Auto-scale:   false\n\n" + kPeriodsTable},
           // The same plan, or none, as original: no line for it. No periods: no table.
           Case{{{"total_spent", 5},
                 {"current_plan", "App 1x"},
                 {"original_plan", "App 1x"},
                 {"data", json::array()}},
                "\n  💰 Tổng chi phí: 5đ\n  📦 Gói hiện tại: App 1x\n  🔄 Auto-scale:   false\n\n"},
           Case{{{"current_plan", "App 1x"}, {"original_plan", ""}},
                "\n  💰 Tổng chi phí: 0đ\n  📦 Gói hiện tại: App 1x\n  🔄 Auto-scale:   false\n\n"},
           // Members of the wrong type are an unreadable reply; entries that are no period are
           // skipped.
           Case{{{"total_spent", "many"}, {"auto_scale_plan", "yes"}},
                "✕ invalid response: total_spent is a string, expected a number\n"},
           Case{{{"auto_scale_plan", "yes"}},
                "✕ invalid response: auto_scale_plan is a string, expected a boolean\n"},
           Case{{{"data", {{"period_start", "x"}}}},
                "✕ invalid response: data is an object, expected a list\n"},
           Case{{{"data", json::array({{{"period_start", "x"}, {"amount", "4000"}}})}},
                "✕ invalid response: amount is a string, expected a number\n"},
           Case{json::array({1, "two", nullptr}),
                "\n  💰 Tổng chi phí: 0đ\n  📦 Gói hiện tại: \n  🔄 Auto-scale:   false\n\n"},
       }) {
    restart();
    http->replyData("GET", kBilling, c.data);
    testing::runCommand(world->ctx, session, "usage", {});
    EXPECT_EQ(out(), c.printed) << c.data.dump();
    // Holds for the unreadable replies too: they are not asked for a second time.
    EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kBilling}));
  }
}

TEST_F(PlansCommandTest, UsageTotalInCyan) {
  world->ctx.color = true;
  // Members left out take defaults: auto-scale prints false, and without periods there is no
  // table.
  http->replyData("GET", kBilling, {{"total_spent", 2000}, {"current_plan", "App 1x"}});
  testing::runCommand(world->ctx, session, "usage", {"api"});
  EXPECT_EQ(
      out(),
      "\n  💰 Tổng chi phí: \x1b[36m2.000đ\x1b[0m\n  📦 Gói hiện tại: App 1x\n  🔄 Auto-scale:   false\n\n");
}

TEST_F(PlansCommandTest, UsageFailureIsOneRedLine) {
  // The body holds no message, so the line ends after "not found". Colour is off, so no escapes
  // are expected.
  http->reply("GET", kBilling, 404, "{}");
  testing::runCommand(world->ctx, session, "usage", {});
  EXPECT_EQ(out(), "✕ not found\n");

  restart();
  // This status has a text of its own that names the login command.
  http->reply("GET", kBilling, 401, "{}");
  testing::runCommand(world->ctx, session, "usage", {});
  EXPECT_EQ(out(), "✕ unauthorized: token expired or invalid. Run: kest-container login\n");
}

TEST_F(PlansCommandTest, NoAppMeansNoCallOfUpgradeOrUsage) {
  for (const std::string command : {"upgrade", "usage"}) {
    restart("1\n");
    // The argument wins over the name in .kest.yml: the search asks for gone, not api.
    http->replyData("GET", "/api/container-apps?search=gone", json::array());
    testing::runCommand(world->ctx, session, command, {"gone"});
    EXPECT_EQ(out(), "✕ Không tìm thấy app: gone\n");
    EXPECT_EQ(http->calls(), std::vector<std::string>{"GET /api/container-apps?search=gone"});
  }
  // Without a token getApp stops first, with the not-logged-in line.
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  // The runs above used the same session with a token, so the configuration has to be read anew
  // for each run rather than kept from an earlier one.
  restart();
  testing::runCommand(world->ctx, session, "usage", {});
  EXPECT_EQ(out(), "Chưa đăng nhập. Chạy: kest-container login\n");
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace kest
