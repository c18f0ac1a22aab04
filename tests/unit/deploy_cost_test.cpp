// What deploy, scale and upgrade say an app will cost before they ask for the change: the
// price, the estimate for 30 days, how long the balance lasts and a warning when that is short.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "cli/execute.h"
#include "commands/cost_line.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kApps = "/api/container-apps";
const std::string kApp = kApps + "/a1";
const std::string kPlans = "/api/container-app-plans";
const std::string kUser = "/api/user";
const std::string kTopUp = ". Nạp thêm: kest-container topup\n";

const json kPlanList = json::array({
    {{"id", "p1"}, {"slug", "app-05x"}, {"name", "Mini"}, {"price_hourly", 400}},
    {{"id", "p2"}, {"slug", "app-1x"}, {"name", "Pro"}, {"price_hourly", 1200}},
});

// The /user reply: an account with this balance.
void replyBalance(testing::FakeTransport& t, double amount) {
  t.replyData("GET", kUser, {{"account", {{"balance", amount}}}});
}

// A logged-in user in an empty project directory, the service scripted per test.
class CostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch.path() + "/project");
    world.env.vars["HOME"] = scratch.path();
    world.ctx.cwd = scratch.path() + "/project";
    testing::writeLoggedInConfig(scratch.path());
    world.ctx.http = http;
  }
  void balance(double amount) { replyBalance(*http, amount); }
  // The position of the first request `call` ("METHOD /api/…"), or the count of calls when none.
  size_t callIndex(const std::string& call) const {
    const auto calls = http->calls();
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  }

  testing::TempDir scratch;
  testing::FakeWorld world;
  Session session;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
};

// The three commands, each at 1.200đ an hour in all, with balances that last 10 days, 2 days
// and 30 minutes, and one that cannot be read. Each shows the lines at its place, asks for the
// balance before it asks for the change, and warns only below three days.
TEST_F(CostTest, EachCommandShowsThePriceTheBalanceAndAWarningWhenItIsShort) {
  const struct {
    std::string name;
    std::vector<std::string> words;
    std::function<void(testing::FakeTransport&)> script;
    std::string priceLine;
    std::string before;     // the text the lines follow
    std::string change;     // the request that makes the change
    std::string afterFree;  // what follows the duration when billing starts later
  } commands[] = {
      {"deploy",
       {"deploy", "-i", "nginx", "--plan", "app-1x", "--create"},
       [](auto& t) {
         t.replyData("GET", kPlans, kPlanList);
         t.replyData("POST", kApps, {{"id", "a1"}, {"slug", "web"}});
         t.replyData("GET", kApp, {{"id", "a1"}, {"state", "running"}});
       },
       "  💰 Chi phí:  7 ngày miễn phí, sau đó 1.200đ/giờ × 1 · ≈ 864.000đ/30 ngày\n",
       "  📦 Gói:      Pro (1.200đ/giờ · 7 ngày miễn phí)\n",
       "POST " + kApps,
       " sau thời gian miễn phí"},
      {"scale",
       {"scale", "2", "web"},
       [](auto& t) {
         t.replyData(
             "GET", kApps + "?search=web",
             json::array(
                 {{{"id", "a1"}, {"name", "web"}, {"replicas", 1}, {"plan", {{"price_hourly", 600}}}}}));
         t.replyData("POST", kApp + "/scale", json::object());
       },
       "  💰 Chi phí:  600đ/giờ × 2 = 1.200đ/giờ · ≈ 864.000đ/30 ngày\n",
       "",
       "POST " + kApp + "/scale",
       ""},
      {"upgrade",
       {"upgrade", "web", "--plan", "app-05x"},
       [](auto& t) {
         const json app = {{"id", "a1"}, {"name", "web"}, {"replicas", 3}, {"plan", {{"name", "Pro"}}}};
         t.replyData("GET", kApps + "?search=web", json::array({app}));
         t.replyData("GET", kApp, app);
         t.replyData("GET", kPlans, kPlanList);
         t.replyData("PUT", kApp, app);
         t.replyData("POST", kApp + "/deploy", app);
       },
       "  💰 Chi phí:  400đ/giờ × 3 = 1.200đ/giờ · ≈ 864.000đ/30 ngày\n",
       "  Đổi gói sang Mini...\n",
       "PUT " + kApp,
       ""},
  };
  const struct {
    std::string what;
    std::function<void(testing::FakeTransport&)> script;
    std::string lines;  // after the price line; "~" stands for what follows a free time
  } balances[] = {
      {"10 days", [](auto& t) { replyBalance(t, 288'000); },
       "  💳 Số dư:    288.000đ · đủ ≈ 10 ngày 0 giờ~\n"},
      {"2 days", [](auto& t) { replyBalance(t, 57'600); },
       "  💳 Số dư:    57.600đ · đủ ≈ 2 ngày 0 giờ~\n  ⚠ Số dư chỉ đủ ≈ 2 ngày 0 giờ" + kTopUp},
      {"30 minutes", [](auto& t) { replyBalance(t, 600); },
       "  💳 Số dư:    600đ · đủ ≈ 30 phút~\n  ⚠ Số dư chỉ đủ ≈ 30 phút" + kTopUp},
      {"unreadable", [](auto& t) { t.reply("GET", kUser, 500, "{}"); }, ""},
  };
  for (const auto& command : commands) {
    for (const auto& b : balances) {
      SCOPED_TRACE(command.name + ", balance " + b.what);
      http = std::make_shared<testing::FakeTransport>();
      world.ctx.http = http;
      world.term.stdoutText.clear();
      command.script(*http);
      b.script(*http);
      Session fresh;
      EXPECT_EQ(execute(world.ctx, fresh, command.words), 0) << world.out();
      std::string lines = b.lines;
      if (auto at = lines.find('~'); at != std::string::npos) lines.replace(at, 1, command.afterFree);
      const std::string expected = command.before + command.priceLine + lines;
      EXPECT_NE(world.out().find(expected), std::string::npos) << world.out();
      EXPECT_LT(callIndex("GET " + kUser), callIndex(command.change));
      if (b.lines.empty()) {
        EXPECT_EQ(world.out().find("⚠"), std::string::npos) << world.out();
      }
    }
  }
}

// A scaled app's price comes from its record, else from the plans list by the plan id it names;
// with no price known there is no line at all (and no balance asked for).
TEST_F(CostTest, ScaleFindsThePriceOrShowsNothing) {
  const struct {
    std::string what;
    json app;
    std::function<void(testing::FakeTransport&)> plans;
    std::string priceLine;  // empty: no cost line
  } cases[] = {
      {"the record's plan",
       {{"plan", {{"price_hourly", 400}}}, {"container_app_plan_id", "p2"}},
       [](auto&) {},
       "  💰 Chi phí:  400đ/giờ × 3 = 1.200đ/giờ · ≈ 864.000đ/30 ngày\n"},
      {"the plans list",
       {{"container_app_plan_id", "p2"}},
       [](auto& t) { t.replyData("GET", kPlans, kPlanList); },
       "  💰 Chi phí:  1.200đ/giờ × 3 = 3.600đ/giờ · ≈ 2.592.000đ/30 ngày\n"},
      {"a plan the list lacks",
       {{"container_app_plan_id", "p9"}},
       [](auto& t) { t.replyData("GET", kPlans, kPlanList); },
       ""},
      {"the list failing",
       {{"container_app_plan_id", "p2"}},
       [](auto& t) { t.reply("GET", kPlans, 500, "{}"); },
       ""},
      {"no plan at all", json::object(), [](auto&) {}, ""},
      {"a price that is no number", {{"plan", {{"price_hourly", "1200"}}}}, [](auto&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    world.term.stdoutText.clear();
    json app = c.app;
    app["id"] = "a1";
    app["name"] = "web";
    http->replyData("GET", kApps + "?search=web", json::array({app}));
    http->replyData("POST", kApp + "/scale", json::object());
    balance(1'000'000);
    c.plans(*http);
    EXPECT_EQ(testing::runCommand(world.ctx, session, "scale", {"3", "web"}), Outcome::Ok);
    if (c.priceLine.empty()) {
      EXPECT_EQ(world.out(), "✓ Scaled web → 3 replicas\n");
      EXPECT_EQ(callIndex("GET " + kUser), http->calls().size());
    } else {
      EXPECT_EQ(world.out().rfind(c.priceLine, 0), 0u) << world.out();
      EXPECT_NE(world.out().find("\n✓ Scaled web → 3 replicas\n"), std::string::npos);
    }
  }
}

// An app in its trial is billed when the trial ends: the line names the time left, read from
// trial_ends_at against the clock, or says only that it is in trial.
TEST_F(CostTest, TheTrialLeftOfAnExistingApp) {
  // The fake clock's now is 2023-11-14T22:13:20Z.
  const struct {
    json app;
    std::string text;
  } cases[] = {
      {{{"is_in_trial", false}, {"trial_ends_at", "2023-11-20T00:00:00Z"}}, ""},
      {{{"trial_ends_at", "2023-11-20T00:00:00Z"}}, ""},
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-11-17T03:13:20Z"}}, "còn 2 ngày 5 giờ miễn phí"},
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-11-15T06:43:20.123456+07:00"}},
       "còn 1 giờ 30 phút miễn phí"},
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-11-14T22:13:50Z"}}, "còn < 1 phút miễn phí"},
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-11-14T22:00:00Z"}},
       "đang dùng thử miễn phí"},  // passed
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-02-30T00:00:00Z"}}, "đang dùng thử miễn phí"},
      {{{"is_in_trial", true}, {"trial_ends_at", "next week"}}, "đang dùng thử miễn phí"},
      {{{"is_in_trial", true}, {"trial_ends_at", "2023-11-20T00:00:00"}},
       "đang dùng thử miễn phí"},  // no zone
      {{{"is_in_trial", true}}, "đang dùng thử miễn phí"},
  };
  for (const auto& c : cases) EXPECT_EQ(trialLeft(world.ctx, c.app), c.text) << c.app.dump();

  // Where the line names it: scale of an app in trial.
  http->replyData("GET", kApps + "?search=web",
                  json::array({{{"id", "a1"},
                                {"name", "web"},
                                {"is_in_trial", true},
                                {"trial_ends_at", "2023-11-17T03:13:20Z"},
                                {"plan", {{"price_hourly", 1000}}}}}));
  http->replyData("POST", kApp + "/scale", json::object());
  balance(720'000);
  testing::runCommand(world.ctx, session, "scale", {"1", "web"});
  EXPECT_EQ(world.out(),
            "  💰 Chi phí:  còn 2 ngày 5 giờ miễn phí, sau đó 1.000đ/giờ × 1 · ≈ 720.000đ/30 ngày\n"
            "  💳 Số dư:    720.000đ · đủ ≈ 30 ngày 0 giờ sau thời gian miễn phí\n"
            "✓ Scaled web → 1 replicas\n");
}

// The ends of the scale: a free plan shows the balance alone, a balance that is spent (or a
// debt) lasts nothing, a balance with no number is no balance, and durations read in days,
// hours or minutes.
TEST_F(CostTest, FreePlansSpentBalancesAndDurations) {
  const struct {
    std::string what;
    double price;
    std::function<void(testing::FakeTransport&)> user;
    std::string out;
  } cases[] = {
      {"free plan", 0, [](auto& t) { replyBalance(t, 5000); },
       "  💰 Chi phí:  0đ/giờ × 2 = 0đ/giờ · ≈ 0đ/30 ngày\n  💳 Số dư:    5.000đ\n"},
      {"spent", 100, [](auto& t) { replyBalance(t, 0); },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n  💳 Số dư:    0đ · đã hết\n"
       "  ⚠ Số dư đã hết" +
           kTopUp},
      {"in debt", 100, [](auto& t) { replyBalance(t, -1500); },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n  💳 Số dư:    -1.500đ · đã hết\n"
       "  ⚠ Số dư đã hết" +
           kTopUp},
      {"under a minute", 6000, [](auto& t) { replyBalance(t, 100); },
       "  💰 Chi phí:  6.000đ/giờ × 2 = 12.000đ/giờ · ≈ 8.640.000đ/30 ngày\n  💳 Số dư:    100đ · đủ < 1 phút\n"
       "  ⚠ Số dư chỉ đủ < 1 phút" +
           kTopUp},
      {"hours and minutes", 100, [](auto& t) { replyBalance(t, 3'050); },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n  💳 Số dư:    3.050đ · đủ ≈ 15 giờ 15 "
       "phút\n"
       "  ⚠ Số dư chỉ đủ ≈ 15 giờ 15 phút" +
           kTopUp},
      {"exactly three days", 100, [](auto& t) { replyBalance(t, 14'400); },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n  💳 Số dư:    14.400đ · đủ ≈ 3 ngày 0 "
       "giờ\n"},
      {"no balance member", 100,
       [](auto& t) {
         t.replyData("GET", kUser, {{"account", json::object()}});
       },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n"},
      {"a reply that is no JSON", 100, [](auto& t) { t.reply("GET", kUser, 200, "<html>"); },
       "  💰 Chi phí:  100đ/giờ × 2 = 200đ/giờ · ≈ 144.000đ/30 ngày\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http = std::make_shared<testing::FakeTransport>();
    world.term.stdoutText.clear();
    c.user(*http);
    Client client("http://kest.test/api", "tok", 30s, http);
    printCost(world.ctx, client, CostPlan{.priceHourly = c.price, .replicas = 2});
    EXPECT_EQ(world.out(), c.out);
  }
  EXPECT_EQ(durationText(0), "0 phút");
  EXPECT_EQ(durationText(59), "59 phút");
  EXPECT_EQ(durationText(60), "1 giờ 0 phút");
  EXPECT_EQ(durationText(1439), "23 giờ 59 phút");
  EXPECT_EQ(durationText(1440), "1 ngày 0 giờ");
  EXPECT_EQ(durationText(12'540), "8 ngày 17 giờ");
}

// With --output json the lines are progress, on standard error; the document is unchanged.
TEST_F(CostTest, JsonKeepsTheLinesOffTheDocument) {
  http->replyData("GET", kApps + "?search=web",
                  json::array({{{"id", "a1"}, {"name", "web"}, {"plan", {{"price_hourly", 600}}}}}));
  http->replyData("POST", kApp + "/scale", {{"id", "a1"}, {"name", "web"}, {"replicas", 2}});
  balance(288'000);
  EXPECT_EQ(execute(world.ctx, session, {"scale", "2", "web", "-o", "json"}), 0);
  EXPECT_EQ(json::parse(world.out()), (json{{"id", "a1"}, {"name", "web"}, {"replicas", 2}}));
  EXPECT_EQ(world.term.stderrText,
            "  💰 Chi phí:  600đ/giờ × 2 = 1.200đ/giờ · ≈ 864.000đ/30 ngày\n"
            "  💳 Số dư:    288.000đ · đủ ≈ 10 ngày 0 giờ\n");
}

}  // namespace
}  // namespace kest
