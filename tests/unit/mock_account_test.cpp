// kest-mock: the token check, login, plans, billing that accrues and top-up orders.
#include <set>

#include "mock_fixture.h"

namespace kest::mock::testing {
namespace {

TEST_F(MockServiceTest, EveryProtectedRouteRefusesAMissingOrWrongToken) {
  // A real app is needed so that a route which let the call through would have something to delete
  // or change.
  std::string id = createApp("shop");
  struct Route {
    const char* method;
    std::string path;
  };
  const Route routes[] = {
      {"GET", "/api/user"},
      {"GET", "/api/container-apps"},
      {"POST", "/api/container-apps"},
      {"GET", "/api/container-apps/" + id},
      {"DELETE", "/api/container-apps/" + id},
      {"PUT", "/api/container-apps/" + id + "/env-vars"},
      {"GET", "/api/container-apps/" + id + "/logs"},
      {"POST", "/api/container-apps/ai-chat"},
      {"POST", "/api/container-apps/ai-analyze"},
      {"POST", "/api/payments/sepay/create"},
  };
  // Each entry is wrong in its own way: no token, another token, the right one without its scheme,
  // the right one with more after it, which a comparison by prefix would accept, and a scheme with
  // nothing behind it.
  const std::string refusedAuthorizations[] = {kNoToken, "Bearer wrong_token", "kest_demo_token",
                                               "Bearer kest_demo_token_extra", "Bearer "};
  for (const auto& route : routes) {
    for (const auto& authorization : refusedAuthorizations) {
      SCOPED_TRACE(std::string(route.method) + " " + route.path + " with '" + authorization + "'");
      Answer answer =
          call(route.method, route.path, Json{{"name", "x"}, {"env_vars", nullptr}}, authorization);
      EXPECT_EQ(answer.status, 401);
      EXPECT_EQ(answer.message(), "Unauthenticated.");
      EXPECT_EQ(answer.json["status"], "error");
    }
  }
  // Nothing refused had an effect: the app is still there and no other was created.
  Answer list = call("GET", "/api/container-apps");
  // ASSERT is used because the next line indexes the list. A DELETE that got through would leave
  // it empty, and a POST could make it longer.
  ASSERT_EQ(list.data().size(), 1u);
  EXPECT_EQ(list.data()[0]["id"], id);
}

TEST_F(MockServiceTest, UserCarriesNameEmailAndBalance) {
  options.balance = 123456;
  Answer user = call("GET", "/api/user", nullptr, "bearer kest_demo_token");  // scheme in any case
  ASSERT_EQ(user.status, 200);
  EXPECT_EQ(user.data()["name"], "Demo User");
  EXPECT_EQ(user.data()["email"], "demo@kest.local");
  EXPECT_EQ(user.data()["account"]["balance"], 123456);
}

TEST_F(MockServiceTest, LoginTradesTheDemoCredentialsForTheToken) {
  options.token = "tok_from_flag";
  // The address matches in any case and comes back in lower case. The password has to match
  // exactly, as the first refused row shows with "Demo1234".
  Answer ok = call("POST", "/api/login", {{"email", "Demo@Kest.Local"}, {"password", "demo1234"}}, kNoToken);
  ASSERT_EQ(ok.status, 200) << ok.reply.body;
  EXPECT_EQ(ok.data()["token"], "tok_from_flag");
  EXPECT_EQ(ok.data()["user"]["name"], "Demo User");
  EXPECT_EQ(ok.data()["user"]["email"], "demo@kest.local");
  // The token it hands out is accepted.
  EXPECT_EQ(call("GET", "/api/user", nullptr, "Bearer tok_from_flag").status, 200);

  struct Case {
    Json body;
    const char* message;
  };
  // A wrong password and an unknown address get the same words, so the answer doesn't tell which
  // of the two was wrong. An empty email counts as a missing field and is reported as such, not as
  // a failed match.
  const Case refused[] = {
      {{{"email", "demo@kest.local"}, {"password", "Demo1234"}},
       "These credentials do not match our records."},
      {{{"email", "other@kest.local"}, {"password", "demo1234"}},
       "These credentials do not match our records."},
      {{{"email", ""}, {"password", "demo1234"}}, "The email field is required."},
      {{{"email", "demo@kest.local"}}, "The password field is required."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.body.dump());
    Answer answer = call("POST", "/api/login", c.body, kNoToken);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.message(), c.message);
    EXPECT_FALSE(answer.data().contains("token"));
  }
}

TEST_F(MockServiceTest, PlansListFourSizesWithoutAToken) {
  Answer plans = call("GET", "/api/container-app-plans", nullptr, kNoToken);
  ASSERT_EQ(plans.status, 200);
  ASSERT_EQ(plans.data().size(), 4u);
  std::vector<std::string> slugs;
  for (const auto& plan : plans.data()) {
    slugs.push_back(plan["slug"]);
    for (const char* key : {"id", "name", "cpu", "memory", "storage", "price_hourly"}) {
      EXPECT_TRUE(plan.contains(key)) << key;
    }
    EXPECT_GT(plan["cpu"].get<int>(), 0);
    EXPECT_GT(plan["price_hourly"].get<double>(), 0);
  }
  // The order counts too, since vectors compare element by element. The outer parentheses keep the
  // macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(slugs, (std::vector<std::string>{"app-05x", "app-1x", "app-2x", "app-4x"}));
  EXPECT_EQ(plans.data()[0]["cpu"], 500);
  EXPECT_EQ(plans.data()[0]["memory"], 512);
}

TEST_F(MockServiceTest, BillingPeriodsAccrueAtThePlansRateAndStopWithTheApp) {
  // One billed hour lasts 1 s here; app-05x costs 1000 per hour, app-1x 2000.
  std::string id = createApp("shop");
  // 2500 ms make two full billed hours and half of a third: 1000 + 1000 + 500 = 2500 over three
  // periods.
  advance(milliseconds(2500));
  Answer billing = call("GET", "/api/container-apps/" + id + "/billing");
  ASSERT_EQ(billing.status, 200);
  const Json& periods = billing.data()["data"];
  ASSERT_EQ(periods.size(), 3u);
  // Periods are dated in billed hours and not in clock time: one second of the test's clock moves
  // the dates on by a full hour.
  EXPECT_EQ(periods[0]["period_start"], "2025-01-05T08:00:00Z");
  EXPECT_EQ(periods[0]["period_end"], "2025-01-05T09:00:00Z");
  EXPECT_EQ(periods[1]["period_start"], "2025-01-05T09:00:00Z");
  EXPECT_DOUBLE_EQ(periods[0]["amount"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(periods[1]["amount"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(periods[2]["amount"].get<double>(), 500);  // the hour in progress, pro rata
  EXPECT_DOUBLE_EQ(periods[2]["hourly_rate"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(billing.data()["total_spent"].get<double>(), 2500);
  EXPECT_EQ(billing.data()["current_plan"], "App 0.5x");
  EXPECT_EQ(billing.data()["auto_scale_plan"], false);

  // The change comes half way through the third hour. What has accrued stays at the old rate and
  // the next 1000 ms cost one hour at 2000, so the total is 2500 + 2000 = 4500; charging all 3.5
  // hours at the new rate would give 7000.
  ASSERT_EQ(call("PUT", "/api/container-apps/" + id, {{"container_app_plan_id", "plan-1x"}}).status, 200);
  advance(milliseconds(1000));
  billing = call("GET", "/api/container-apps/" + id + "/billing");
  EXPECT_DOUBLE_EQ(billing.data()["total_spent"].get<double>(), 4500);
  EXPECT_EQ(billing.data()["current_plan"], "App 1x");
  EXPECT_DOUBLE_EQ(billing.data()["data"].back()["hourly_rate"].get<double>(), 2000);

  // A stopped app is not billed.
  ASSERT_EQ(call("POST", "/api/container-apps/" + id + "/stop").status, 200);
  // Five more hours at 2000 would add 10000 if the app were still billed.
  advance(milliseconds(5000));
  billing = call("GET", "/api/container-apps/" + id + "/billing");
  EXPECT_DOUBLE_EQ(billing.data()["total_spent"].get<double>(), 4500);
}

TEST_F(MockServiceTest, TopUpOrderNamesAKnownBankAndIsCreditedAfterTheDelay) {
  options.balance = 1000;
  Answer order = call("POST", "/api/payments/sepay/create", {{"amount", 150000}});
  ASSERT_EQ(order.status, 201) << order.reply.body;
  const Json& bank = order.data()["bank_info"];
  // Names the client's VietQR table knows (upper-cased there).
  const std::set<std::string> knownBanks = {"ACB", "VCB", "VIETCOMBANK", "MB", "MBBANK", "TCB", "BIDV"};
  std::string bankName = bank.value("bank_name", std::string());
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : bankName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(knownBanks.count(bankName)) << bankName;
  EXPECT_FALSE(bank.value("account_number", std::string()).empty());
  EXPECT_FALSE(bank.value("account_name", std::string()).empty());
  EXPECT_EQ(order.data()["amount"], 150000);
  std::string content = order.data().value("transfer_content", std::string());
  EXPECT_FALSE(content.empty());
  // A second order gets its own transfer content.
  Answer second = call("POST", "/api/payments/sepay/create", {{"amount", 200000}});
  // The transfer content is what ties a bank transfer to its order, so two open orders with the
  // same text could not be told apart.
  EXPECT_NE(second.data()["transfer_content"], content);

  // An order alone must not change the balance; only the clock does. After 5000 ms both orders
  // have fallen due, which gives 1000 + 150000 + 200000 = 351000.
  EXPECT_EQ(call("GET", "/api/user").data()["account"]["balance"], 1000);
  advance(milliseconds(5000));
  EXPECT_EQ(call("GET", "/api/user").data()["account"]["balance"], 1000 + 150000 + 200000);
  advance(milliseconds(60000));
  EXPECT_EQ(call("GET", "/api/user").data()["account"]["balance"], 1000 + 150000 + 200000);  // once only

  // 99999 is refused where 150000 passes, so there is a lower limit somewhere above 99999. The
  // same 150000 as a string is refused too: the amount has to be a JSON number and is not
  // converted.
  for (const Json& amount : {Json(99999), Json("150000"), Json(nullptr)}) {
    SCOPED_TRACE(amount.dump());
    EXPECT_EQ(call("POST", "/api/payments/sepay/create", {{"amount", amount}}).status, 422);
  }
}

}  // namespace
}  // namespace kest::mock::testing
