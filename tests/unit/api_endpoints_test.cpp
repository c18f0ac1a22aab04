// The typed service API: what each endpoint function sends (method, target with its id escaped
// as one segment, body) and what it makes of the reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/account.h"
#include "api/ai.h"
#include "api/app_logs.h"
#include "api/apps.h"
#include "api/billing.h"
#include "api/domains.h"
#include "api/plans.h"
#include "deploy/redeploy.h"
#include "fake_context.h"
#include "fake_transport.h"

namespace kest {
namespace {

using nlohmann::json;

// An id that would add a segment, a query and a fragment of its own if it were not escaped.
const std::string kId = "a/b c?d#e";
// The escaped form of kId, written out by hand so an escaping mistake cannot hide in the
// expectation: the slash becomes %2F, the space %20, the question mark %3F and the hash %23.
const std::string kApp = "/api/container-apps/a%2Fb%20c%3Fd%23e";

// googletest builds a new fixture object for each test, so scripts never carry over between tests.
// Inside one test they pile up on the shared transport until rescript() is called.
class EndpointsTest : public ::testing::Test {
 protected:
  // A fresh script: replies scripted for a route are otherwise used in order.
  void rescript() {
    http = std::make_shared<testing::FakeTransport>();
    // The client has to be rebuilt along with the transport, since the old one was constructed
    // with the earlier script and would not see replies added to the new one.
    client = Client("http://kest.test/api", "tok", std::chrono::seconds(5), http);
  }

  // Must stay declared before client: members are initialised in declaration order, and client's
  // initialiser reads this pointer.
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Client client{"http://kest.test/api", "tok", std::chrono::seconds(5), http};
};

// Each row runs alone and must pass three checks: the call succeeds on a plausible reply, it makes
// exactly one request, and that request carries the listed body or none.
TEST_F(EndpointsTest, EachCallSendsItsMethodTargetAndBody) {
  struct Case {
    std::string method;
    std::string target;
    std::function<bool(Client&)> call;  // whether it succeeded
    // Nothing here is stricter than an empty object: the request must have no body at all. A null
    // inside an object still counts as content, so clearing the domain has to send custom_domain
    // as an explicit null.
    std::optional<json> body;           // nothing: the request has none
  };
  // Page 1 is asked for without a page query, just as listApps does, while page 3 adds one. A
  // search term is form-encoded, so its space becomes a plus sign, unlike the %20 in an escaped
  // id.
  const std::vector<Case> cases = {
      {"GET", "/api/container-apps", [](Client& c) { return listApps(c).ok(); }, std::nullopt},
      {"GET", "/api/container-apps", [](Client& c) { return listAppsPage(c, 1, AppRaw::Drop).ok(); },
       std::nullopt},
      {"GET", "/api/container-apps?page=3", [](Client& c) { return listAppsPage(c, 3, AppRaw::Drop).ok(); },
       std::nullopt},
      {"GET", "/api/container-apps?search=my+app%26x",
       [](Client& c) { return searchApps(c, "my app&x").ok(); }, std::nullopt},
      {"GET", kApp, [](Client& c) { return fetchApp(c, kId).ok(); }, std::nullopt},
      {"POST", "/api/container-apps",
       [](Client& c) {
         // billing_cycle and source_type are not set here, yet the expected body holds "hourly"
         // and "registry", so a caller who leaves them alone still sends both.
         return createApp(c, NewApp{.name = "web",
                                    .planId = "p1",
                                    .image = "nginx",
                                    .tag = "alpine",
                                    .port = 80,
                                    .env = {{"K", "v"}}})
             .ok();
       },
       json{{"name", "web"},
            {"plan_id", "p1"},
            {"billing_cycle", "hourly"},
            {"image", "nginx"},
            {"image_tag", "alpine"},
            {"source_type", "registry"},
            {"port", 80},
            {"env_vars", {{"K", "v"}}}}},
      {"POST", kApp + "/deploy",
       [](Client& c) {
         // The image reference is split into two keys, image and image_tag. The next row passes no
         // reference and expects a request without a body, not one with empty values.
         return redeployApp(c, kId, ImageRef{"reg/web", "latest"}).ok();
       },
       json{{"image", "reg/web"}, {"image_tag", "latest"}}},
      {"POST", kApp + "/deploy", [](Client& c) { return redeployApp(c, kId, std::nullopt).ok(); },
       std::nullopt},
      {"PUT", kApp + "/env-vars",
       [](Client& c) {
         return setEnvVars(c, kId, json{{"A", "1"}}).ok();
       },
       json{{"env_vars", {{"A", "1"}}}}},
      {"POST", kApp + "/scale", [](Client& c) { return scaleApp(c, kId, 3).ok(); }, json{{"replicas", 3}}},
      {"PUT", kApp, [](Client& c) { return changePlan(c, kId, "p2").ok(); },
       json{{"container_app_plan_id", "p2"}}},
      {"POST", kApp + "/start", [](Client& c) { return changeAppState(c, kId, AppAction::Start).ok(); },
       std::nullopt},
      {"POST", kApp + "/stop", [](Client& c) { return changeAppState(c, kId, AppAction::Stop).ok(); },
       std::nullopt},
      {"POST", kApp + "/restart", [](Client& c) { return changeAppState(c, kId, AppAction::Restart).ok(); },
       std::nullopt},
      {"DELETE", kApp, [](Client& c) { return destroyApp(c, kId).ok(); }, std::nullopt},
      {"GET", kApp + "/metrics", [](Client& c) { return fetchMetrics(c, kId).ok(); }, std::nullopt},
      {"POST", kApp + "/terminal", [](Client& c) { return openTerminalSession(c, kId).ok(); }, std::nullopt},
      {"GET", kApp + "/logs?lines=30", [](Client& c) { return fetchAppLogs(c, kId, 30).ok(); }, std::nullopt},
      {"PUT", kApp, [](Client& c) { return setCustomDomain(c, kId, "shop.example.com").ok(); },
       json{{"custom_domain", "shop.example.com"}}},
      {"PUT", kApp, [](Client& c) { return setCustomDomain(c, kId, nullptr).ok(); },
       json{{"custom_domain", nullptr}}},
      {"GET", kApp + "/ssl-status", [](Client& c) { return fetchSSLStatus(c, kId).ok(); }, std::nullopt},
      {"POST", kApp + "/renew-ssl", [](Client& c) { return renewSSL(c, kId).ok(); }, std::nullopt},
      {"GET", kApp + "/billing", [](Client& c) { return fetchAppBilling(c, kId).ok(); }, std::nullopt},
      {"POST", "/api/payments/sepay/create", [](Client& c) { return createTopUp(c, 150000).ok(); },
       json{{"amount", 150000}}},
      {"GET", "/api/container-app-plans", [](Client& c) { return fetchPlanList(c).ok(); }, std::nullopt},
      {"GET", "/api/user", [](Client& c) { return fetchAccount(c).ok(); }, std::nullopt},
      {"POST", "/api/login", [](Client& c) { return loginWithPassword(c, "a@b.vn", " pw ").ok(); },
       json{{"email", "a@b.vn"}, {"password", " pw "}}},
      {"POST", "/api/container-apps/ai-analyze",
       [](Client& c) { return analyzeProject(c, R"({"files":[]})").ok(); }, json{{"files", json::array()}}},
  };
  for (const Case& c : cases) {
    // Several rows share a method and target, such as the three PUTs to kApp, so for those the
    // body in the failure text is what tells the rows apart.
    SCOPED_TRACE(c.method + " " + c.target);
    // A transport for each row keeps the call log down to that row's request, which the exact
    // comparison and front() below rely on.
    auto t = std::make_shared<testing::FakeTransport>();
    // Data each reader takes: a list for the list calls, an object otherwise.
    const bool list = c.target.find("container-apps?") != std::string::npos ||
                      c.target == "/api/container-apps" || c.target == "/api/container-app-plans";
    // The method matters because createApp posts to the same target that listApps reads: the GET
    // gets an empty list, the POST an object. The logs key is there for fetchAppLogs; the other
    // object readers in the table accept it too.
    t->replyData(c.method, c.target, list && c.method == "GET" ? json::array() : json{{"logs", ""}});
    Client each("http://kest.test/api", "tok", std::chrono::seconds(5), t);
    EXPECT_TRUE(c.call(each));
    // Comparing the whole log also catches an extra request. It is an ASSERT because front() on an
    // empty log would be undefined.
    ASSERT_EQ(t->calls(), std::vector<std::string>{c.method + " " + c.target});
    const auto& sent = t->requests.front().body;
    if (c.body) {
      ASSERT_TRUE(sent.has_value());
      // Both sides are compared as parsed JSON, so key order and spacing in the sent text do not
      // matter.
      EXPECT_EQ(json::parse(*sent), *c.body);
    } else {
      // The streamed dereference is evaluated only when the expectation fails, which is exactly
      // when there is a body to show.
      EXPECT_FALSE(sent.has_value()) << *sent;
    }
  }
}

TEST_F(EndpointsTest, ListsReadTheirPagesAndRecords) {
  http->reply("GET", "/api/container-apps?page=2", 200,
              R"({"status":"success","data":[{"id":"a1","name":"web","plan":{"name":"Pro","cpu":500}}],)"
              R"("meta":{"current_page":2,"last_page":4}})");
  auto page = listAppsPage(client, 2, AppRaw::Drop);
  ASSERT_TRUE(page.ok()) << page.error().message;
  // The value comes from last_page in meta, 4, and not from current_page, 2.
  EXPECT_EQ(page->lastPage, 4);
  ASSERT_EQ(page->apps.size(), 1u);
  EXPECT_EQ(page->apps[0].name, "web");
  EXPECT_EQ(page->apps[0].plan->cpu, 500);
  // With Drop the decoded fields are filled but the source record is not kept; the Keep case below
  // gets it back whole, including the key x.
  EXPECT_TRUE(page->apps[0].raw.is_null());
  // Kept as sent when asked; without meta there is one page.
  rescript();
  http->reply("GET", "/api/container-apps", 200, R"({"data":[{"id":"a1","x":[1]}]})");
  auto kept = listAppsPage(client, 1, AppRaw::Keep);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->lastPage, 1);
  EXPECT_EQ(kept->apps[0].raw, (json{{"id", "a1"}, {"x", {1}}}));

  // A body that is no JSON, or data that is no list, is an unreadable reply, never no apps.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"<html>", "invalid response: parse error at line 1, column 1: syntax error"},
      {R"({"data":{"id":"a1"}})", "invalid response: expected a list as data, found an object"},
      {R"({"data":[{"port":"80"}]})", "invalid response: port is a string, expected a number"},
  };
  // The rows fail at successive depths: the text, the type of data, then one field of one record.
  // A single bad record fails the whole list instead of being skipped.
  for (const auto& [body, message] : bad) {
    rescript();
    http->reply("GET", "/api/container-apps?search=w", 200, body);
    auto found = searchApps(client, "w");
    ASSERT_FALSE(found.ok()) << body;
    // Only the start is compared, because the JSON parser may add its own detail after the quoted
    // part.
    EXPECT_EQ(found.error().message.substr(0, message.size()), message);
  }
}

TEST_F(EndpointsTest, AChangeGoesThroughWhateverItsReplySays) {
  // This body is not JSON, which would fail a list call, but the change has already been accepted
  // with a 200, so the result is ok with null data.
  http->reply("POST", kApp + "/stop", 200, "stopped");
  auto stopped = changeAppState(client, kId, AppAction::Stop);
  ASSERT_TRUE(stopped.ok()) << stopped.error().message;
  EXPECT_TRUE(stopped->data.is_null());
  http->replyData("POST", kApp + "/scale", json{{"id", kId}, {"replicas", 2}});
  auto scaled = scaleApp(client, kId, 2);
  ASSERT_TRUE(scaled.ok());
  EXPECT_EQ(scaled->data["replicas"], 2);
  // A failed call is its error.
  http->reply("DELETE", kApp, 404, "{}");
  Status gone = destroyApp(client, kId);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
}

TEST_F(EndpointsTest, RecordsAreDecodedFromTheirReplies) {
  http->replyData("POST", "/api/login",
                  json{{"token", "t1"}, {"user", {{"name", "An\x1b"}, {"email", "a@b.vn"}}}});
  auto login = loginWithPassword(client, "a@b.vn", "pw");
  ASSERT_TRUE(login.ok());
  EXPECT_EQ(login->token, "t1");
  // The escape byte comes back as four visible characters, a backslash followed by x1b, so a name
  // from the service cannot send control codes to a terminal.
  EXPECT_EQ(login->name, "An\\x1b");
  rescript();
  http->replyData("POST", "/api/login", json{{"token", 5}});
  // A number is not converted to the text "5"; a token of the wrong type fails the login.
  EXPECT_EQ(loginWithPassword(client, "a@b.vn", "pw").error().message,
            "invalid response: token is a number, expected a string");

  http->replyData(
      "POST", "/api/payments/sepay/create",
      json{{"bank_info", {{"bank_name", "ACB"}, {"account_number", "1"}}}, {"transfer_content", "KEST 9"}});
  auto order = createTopUp(client, 100000.5);
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(order->bankName, "ACB");
  EXPECT_EQ(order->transferContent, "KEST 9");
  EXPECT_EQ(order->raw["transfer_content"], "KEST 9");
  // back() is needed because this transport has already recorded the login above. The half must
  // survive unrounded, and 100000.5 is exact in binary, so plain equality is sound.
  EXPECT_EQ(json::parse(*http->requests.back().body)["amount"], 100000.5);

  http->replyData("POST", "/api/container-apps/ai-analyze", json{{"dockerfile", "FROM x"}, {"port", 80}});
  auto analysis = analyzeProject(client, "{}");
  ASSERT_TRUE(analysis.ok());
  EXPECT_EQ(analysis->dockerfile, "FROM x");
  EXPECT_EQ(analysis->port, 80);
  rescript();
  http->replyData("POST", "/api/container-apps/ai-analyze", json::array());
  EXPECT_EQ(analyzeProject(client, "{}").error().message,
            "invalid response: expected an object as data, found a list");
}

TEST(ChatAddressTest, TheChatStreamIsUnderTheEndpoint) {
  auto url = aiChatURL("http://127.0.0.1:9/api");
  ASSERT_TRUE(url.ok()) << url.error().message;
  // The endpoint's own /api path is kept and the route is appended to it.
  EXPECT_EQ(*url, "http://127.0.0.1:9/api/container-apps/ai-chat");
  auto bad = aiChatURL("http://bad host");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The message
  // quotes the joined address, not the endpoint as it was passed in.
  EXPECT_EQ(bad.error().message.rfind("parse \"http://bad host/container-apps/ai-chat\": ", 0), 0u)
      << bad.error().message;
}

// push's sequence: the request, then the wait; the caller hears when the request is answered
// (its spinner stops there, before any progress line) and gets what happened.
TEST_F(EndpointsTest, RedeployAndWaitReportsWhatHappened) {
  testing::FakeWorld world;
  // Both callbacks append to this one list, so it records their order relative to each other as
  // well as their arguments.
  std::vector<std::string> events;
  RedeployWatch watch;
  watch.answered = [&] { events.push_back("answered"); };
  watch.progress = [&](const std::string& state, int elapsed) {
    events.push_back(state + "@" + std::to_string(elapsed));
  };
  http->replyData("POST", kApp + "/deploy", json::object());
  // Replies for one route are used in order, so the first look at the app finds it building and
  // the second finds it failed, which ends the wait and leads to the log request.
  http->replyData("GET", kApp, json{{"id", kId}, {"state", "building"}});
  http->replyData("GET", kApp, json{{"id", kId}, {"state", "failed"}, {"slug", "web"}});
  http->replyData("GET", kApp + "/logs?lines=30", json{{"logs", "boom\n"}});
  RedeployEnd end = redeployAndWait(world.ctx, client, kId, ImageRef{"reg/web", "latest"}, watch);
  EXPECT_FALSE(end.refused);
  EXPECT_EQ(end.end.result, DeployResult::Failed);
  EXPECT_EQ(end.end.app.slug, "web");
  // The final newline does not produce an empty second entry.
  EXPECT_EQ(end.end.logs, std::vector<std::string>{"boom"});
  EXPECT_EQ(end.outcome(), Outcome::Failed);
  // The failed state is not reported as progress; it reaches the caller only through the returned
  // end.
  EXPECT_EQ(events, (std::vector<std::string>{"answered", "building@1"}));
  // Nothing is printed during the wait, so showing progress and the result is left to the caller.
  EXPECT_EQ(world.out(), "");

  // A refused request waits for nothing; a refused token is told apart.
  auto t = std::make_shared<testing::FakeTransport>();
  t->reply("POST", kApp + "/deploy", 401, "{}");
  Client refusedClient("http://kest.test/api", "tok", std::chrono::seconds(5), t);
  testing::FakeWorld other;
  // watch is reused and its callbacks still write to events, so the first run's entries have to
  // go.
  events.clear();
  RedeployEnd refused = redeployAndWait(other.ctx, refusedClient, kId, std::nullopt, watch);
  ASSERT_TRUE(refused.refused);
  EXPECT_EQ(refused.outcome(), Outcome::NotLoggedIn);
  // answered fires on a refusal too, so a caller that stops its spinner there does so on both
  // paths.
  EXPECT_EQ(events, std::vector<std::string>{"answered"});
  EXPECT_EQ(t->calls(), std::vector<std::string>{"POST " + kApp + "/deploy"});
  // No sleep on the fake clock shows that the wait was never entered, not merely that it ended
  // early.
  EXPECT_TRUE(other.clock.sleeps.empty());
}

}  // namespace
}  // namespace kest
