// kest-mock: apps from creation to deletion, as the client's commands use them.
#include <algorithm>

#include "mock_fixture.h"

namespace kest::mock::testing {
namespace {

// Follows container apps through the mock's HTTP routes: creation, state changes, metrics, search,
// environment, access errors, validation and certificates. Each test creates its apps with
// createApp or a direct POST, moves the fixture's clock with advance() and reads the result back
// with further calls. Nothing sleeps: a deploy takes 1000 ms and a certificate 2000 ms of that
// manual clock, so states can be checked exactly at their boundaries. The names helper reduces a
// list reply to app names in reply order, which lets the search and refusal tests compare whole
// lists.
std::vector<std::string> names(const Json& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app["name"]);
  return out;
}

// Counts lines joined by newlines with none at the end: "a\nb" has one newline and gives 2. Empty
// text is handled apart because the formula would give 1.
size_t lineCount(const std::string& text) {
  return text.empty() ? 0 : 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(MockServiceTest, CreatedAppDeploysThenRunsAfterTheDelay) {
  Answer created = call("POST", "/api/container-apps",
                        {{"name", "My Shop"},
                         {"plan_id", "plan-1x"},
                         {"billing_cycle", "hourly"},
                         {"image", "nginx"},
                         {"image_tag", "alpine"},
                         {"port", 8080},
                         {"source_type", "registry"},
                         {"env_vars", {{"A", "1"}}}});
  ASSERT_EQ(created.status, 201) << created.reply.body;
  // A reference into created, so it is valid only while that Answer lives. It shows the app as it
  // was at creation, not its later state.
  const Json& app = created.data();
  std::string id = app["id"];
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(app["state"], "deploying");
  // The slug is the name in lower case with the space turned into a hyphen, and the external
  // address is built on it.
  EXPECT_EQ(app["slug"], "my-shop");
  EXPECT_EQ(app["external_url"], "https://my-shop.kest.app");
  EXPECT_EQ(app["image"], "nginx");
  EXPECT_EQ(app["image_tag"], "alpine");
  EXPECT_EQ(app["port"], 8080);
  EXPECT_EQ(app["replicas"], 1);
  EXPECT_EQ(app["plan"]["name"], "App 1x");
  EXPECT_EQ(app["plan"]["cpu"], 1000);
  EXPECT_EQ(app["env_vars"], (Json{{"A", "1"}}));
  EXPECT_EQ(app["is_in_trial"], true);
  // The clock has not moved yet, so this is the fixture's starting time.
  EXPECT_EQ(app["created_at"], "2025-01-05T08:00:00Z");

  // Nothing runs before the first deploy is done.
  EXPECT_EQ(call("GET", "/api/container-apps/" + id + "/metrics").data()["pods"].size(), 0u);
  EXPECT_EQ(call("POST", "/api/container-apps/" + id + "/terminal").message(), "The app is not running.");
  // Both sides of the 1000 ms deploy delay: still deploying at 999, running at exactly 1000.
  advance(milliseconds(999));
  EXPECT_EQ(stateOf(id), "deploying");
  advance(milliseconds(1));
  EXPECT_EQ(stateOf(id), "running");

  // Logs tell the story and grow while the app runs (one line per 100 ms here).
  Answer logs = call("GET", "/api/container-apps/" + id + "/logs?lines=100");
  ASSERT_EQ(logs.status, 200);
  std::string text = logs.data()["logs"];
  EXPECT_NE(text.find("Pulling image nginx:alpine"), std::string::npos) << text;
  EXPECT_NE(text.find("Listening on 0.0.0.0:8080"), std::string::npos) << text;
  size_t before = lineCount(text);
  // At one line per 100 ms, 500 ms add the five lines expected below.
  advance(milliseconds(500));
  std::string later = call("GET", "/api/container-apps/" + id + "/logs?lines=100").data()["logs"];
  EXPECT_EQ(lineCount(later), before + 5);
  EXPECT_EQ(later.substr(0, text.size()), text);  // older lines unchanged, new ones appended
  Answer lastTwo = call("GET", "/api/container-apps/" + id + "/logs?lines=2");
  // Cuts the last two lines out of the longer log. In "a\nb\nc" the last newline is at 3 and the
  // one before it at 1, so the text from 2 on, "b\nc", is expected.
  EXPECT_EQ(lastTwo.data()["logs"], later.substr(later.rfind('\n', later.rfind('\n') - 1) + 1));
  // Zero, a negative number, text and 1001 are refused rather than clamped to a usable count.
  for (const char* bad : {"0", "-5", "abc", "1001"}) {
    EXPECT_EQ(call("GET", "/api/container-apps/" + id + "/logs?lines=" + bad).status, 422) << bad;
  }
}

TEST_F(MockServiceTest, LifecycleActionsMoveTheState) {
  std::string id = createApp("api");
  std::string base = "/api/container-apps/" + id;
  // A new app starts out deploying, so the delay has to pass before the running state can be
  // tested.
  advance(milliseconds(1000));
  ASSERT_EQ(stateOf(id), "running");

  EXPECT_EQ(call("POST", base + "/start").status, 422);  // already running
  // Stopping takes effect at once, without moving the clock, whereas starting goes through
  // "deploying" for the full delay.
  Answer stopped = call("POST", base + "/stop");
  ASSERT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.data()["state"], "stopped");
  EXPECT_EQ(call("POST", base + "/stop").message(), "The app is already stopped.");
  EXPECT_EQ(call("POST", base + "/terminal").status, 422);  // no pod to open a shell in
  EXPECT_EQ(call("GET", base + "/metrics").data()["pods"].size(), 0u);

  EXPECT_EQ(call("POST", base + "/start").data()["state"], "deploying");
  advance(milliseconds(1000));
  EXPECT_EQ(stateOf(id), "running");
  EXPECT_EQ(call("POST", base + "/restart").data()["state"], "deploying");
  // A redeploy rolls over: the old pod still serves, a shell can still be opened.
  EXPECT_EQ(call("GET", base + "/metrics").data()["pods"].size(), 1u);
  // Contrast with the first deploy of a new app, where the same call is refused because no pod
  // exists yet.
  EXPECT_EQ(call("POST", base + "/terminal").status, 200);
  advance(milliseconds(1000));
  EXPECT_EQ(stateOf(id), "running");

  Answer scaled = call("POST", base + "/scale", {{"replicas", 3}});
  ASSERT_EQ(scaled.status, 200);
  EXPECT_EQ(scaled.data()["replicas"], 3);
  // Below, far below and above the accepted range, then two wrong types. The string "3" is refused
  // although it would read as a number.
  for (const Json& replicas : {Json(0), Json(-2), Json(11), Json("3"), Json(nullptr)}) {
    SCOPED_TRACE(replicas.dump());
    EXPECT_EQ(call("POST", base + "/scale", {{"replicas", replicas}}).status, 422);
  }
  // The refused requests left the earlier value in place.
  EXPECT_EQ(call("GET", base).data()["replicas"], 3);

  // Redeploy with a new image tag: deploying again, then running the new tag.
  Answer redeploy =
      call("POST", base + "/deploy", {{"image", "registry.kest.cloud/api"}, {"image_tag", "latest"}});
  // The reply already carries the new image and tag while the state is still "deploying".
  ASSERT_EQ(redeploy.status, 200);
  EXPECT_EQ(redeploy.data()["state"], "deploying");
  EXPECT_EQ(redeploy.data()["image"], "registry.kest.cloud/api");
  EXPECT_EQ(redeploy.data()["image_tag"], "latest");
  advance(milliseconds(1000));
  EXPECT_EQ(stateOf(id), "running");

  // The tag "broken" stands for an image that crashes: the deploy ends in "failed".
  call("POST", base + "/deploy", {{"image_tag", "broken"}});
  advance(milliseconds(1000));
  EXPECT_EQ(stateOf(id), "failed");

  // Deleting works from the "failed" state too. Afterwards the id is unknown and the list is
  // empty.
  EXPECT_EQ(call("DELETE", base).status, 200);
  EXPECT_EQ(call("GET", base).status, 404);
  EXPECT_EQ(call("GET", "/api/container-apps").data().size(), 0u);
}

TEST_F(MockServiceTest, MetricsArePlausibleForEveryPod) {
  // Setting WORKER_COMMAND gives the app a worker pod next to its app pods.
  std::string id = createApp("api", {{"env_vars", {{"WORKER_COMMAND", "php artisan queue:work"}}}});
  advance(milliseconds(1000));
  // Replicas count app pods only: two of them plus the one worker make the three pods expected
  // below.
  call("POST", "/api/container-apps/" + id + "/scale", {{"replicas", 2}});
  for (int look = 0; look < 5; ++look) {
    // Each look happens at a different clock time, so the limits and sums are checked on five
    // samples and not just one.
    advance(milliseconds(3700));
    Answer metrics = call("GET", "/api/container-apps/" + id + "/metrics");
    ASSERT_EQ(metrics.status, 200);
    const Json& m = metrics.data();
    // Fatal on a mismatch, because the lines below index pods 0 to 2.
    ASSERT_EQ(m["pods"].size(), 3u);
    EXPECT_EQ(m["pods"][0]["type"], "app");
    EXPECT_EQ(m["pods"][1]["type"], "app");
    EXPECT_EQ(m["pods"][2]["type"], "worker");
    EXPECT_NE(m["pods"][0]["name"], m["pods"][1]["name"]);
    long long cpu = 0, memory = 0;
    for (const auto& pod : m["pods"]) {
      EXPECT_GT(pod["cpu_millicores"].get<long long>(), 0);
      EXPECT_LE(pod["cpu_millicores"].get<long long>(), 500);  // the plan's limit per pod
      EXPECT_GT(pod["memory_mb"].get<long long>(), 0);
      EXPECT_LE(pod["memory_mb"].get<long long>(), 512);
      cpu += pod["cpu_millicores"].get<long long>();
      memory += pod["memory_mb"].get<long long>();
    }
    // The totals are the exact sums over the pods, worker included.
    EXPECT_EQ(m["cpu_millicores"], cpu);
    EXPECT_EQ(m["memory_mb"], memory);
    // Usage is measured against the limits of all three pods together, 1500 millicores. A total of
    // 250 is 16.67 percent and may be reported as 16.7; the tolerance of 0.051 covers rounding to
    // one decimal plus a little floating-point error.
    EXPECT_NEAR(m["cpu_percent"].get<double>(), 100.0 * static_cast<double>(cpu) / (500 * 3), 0.051);
    EXPECT_NEAR(m["memory_percent"].get<double>(), 100.0 * static_cast<double>(memory) / (512 * 3), 0.051);
  }
  Answer terminal = call("POST", "/api/container-apps/" + id + "/terminal");
  ASSERT_EQ(terminal.status, 200);
  // The shell is opened in the first pod of the metrics list.
  EXPECT_EQ(terminal.data()["pod"],
            call("GET", "/api/container-apps/" + id + "/metrics").data()["pods"][0]["name"]);
  // The socket address must begin with the same host and port that call() sends in its Host
  // header.
  EXPECT_EQ(terminal.data().value("ws_url", std::string()).rfind("ws://127.0.0.1:4010/", 0), 0u)
      << terminal.data()["ws_url"];
}

TEST_F(MockServiceTest, SearchMatchesNamesByPrefixExactNameFirst) {
  // Created before "shop" on purpose of the order check: by creation order it would come first, so
  // only the exact-name rule can put "shop" ahead of it.
  std::string shopApi = createApp("shop-api");
  createApp("shop");
  createApp("blog");
  createApp("Shopfront");
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  };
  // "sh" keeps creation order because no name equals it. "SHOP-" and "Shopfront" show that case is
  // ignored, and "hop" shows that a match inside a name does not count. An empty search lists the
  // account's apps like no search at all.
  const Case cases[] = {
      {"sh", {"shop-api", "shop", "Shopfront"}},
      {"shop", {"shop", "shop-api", "Shopfront"}},  // the name typed in full comes first
      {"SHOP-", {"shop-api"}},
      {"hop", {}},
      {"blogs", {}},
      {"", {"shop-api", "shop", "blog", "Shopfront"}},
      {shopApi, {"shop-api"}},  // an id finds its app too
      {"not", {}},              // another account's app is never listed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("search=" + c.search);
    Answer list = call("GET", "/api/container-apps?search=" + c.search);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(names(list.data()), c.expected);
    // The total counts the matches, not all apps of the account.
    EXPECT_EQ(list.json["meta"]["total"], c.expected.size());
  }
  EXPECT_EQ(names(call("GET", "/api/container-apps").data()),
            (std::vector<std::string>{"shop-api", "shop", "blog", "Shopfront"}));
}

TEST_F(MockServiceTest, EnvVarsPutReplacesTheWholeSet) {
  std::string id = createApp("api");
  std::string path = "/api/container-apps/" + id + "/env-vars";
  // Reads the app again with a GET, so the checks see what was stored and not just what the PUT
  // answered. The lambda returns a copy, which is needed because the Answer it comes from is gone
  // when the lambda ends.
  auto envOf = [&] { return call("GET", "/api/container-apps/" + id).data()["env_vars"]; };
  EXPECT_TRUE(envOf().is_null());  // never set

  ASSERT_EQ(call("PUT", path, {{"env_vars", {{"A", "1"}, {"B", "x=y"}}}}).status, 200);
  EXPECT_EQ(envOf(), (Json{{"A", "1"}, {"B", "x=y"}}));
  ASSERT_EQ(call("PUT", path, {{"env_vars", {{"A", "2"}}}}).status, 200);
  EXPECT_EQ(envOf(), (Json{{"A", "2"}}));  // B is gone: the set replaces, it does not merge
  // An empty object is stored as an empty set and stays distinct from null, which means that no
  // set exists.
  ASSERT_EQ(call("PUT", path, {{"env_vars", Json::object()}}).status, 200);
  EXPECT_EQ(envOf(), Json::object());
  // Empty names and empty values are accepted and kept as they are.
  ASSERT_EQ(call("PUT", path, {{"env_vars", {{"", ""}, {"EMPTY", ""}}}}).status, 200);
  EXPECT_EQ(envOf(), (Json{{"", ""}, {"EMPTY", ""}}));
  // An explicit null brings back the never-set state. Leaving the key out is a different case and
  // is refused further down.
  Answer cleared = call("PUT", path, {{"env_vars", nullptr}});
  ASSERT_EQ(cleared.status, 200);
  EXPECT_TRUE(envOf().is_null());
  // The new environment reaches the containers by a redeploy.
  EXPECT_EQ(cleared.data()["state"], "deploying");

  // Gives the app a known set, so that a refused update which still changed something would show
  // up.
  call("PUT", path, {{"env_vars", {{"KEEP", "1"}}}});
  // A value that is not a string, a set that is not an object, and a body without the key.
  for (const Json& body : {Json{{"env_vars", {{"N", 1}}}}, Json{{"env_vars", "A=1"}}, Json::object()}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(call("PUT", path, body).status, 422);
  }
  EXPECT_EQ(envOf(), (Json{{"KEEP", "1"}}));  // refused updates change nothing
}

TEST_F(MockServiceTest, UnknownIdIs404AndAnotherAccountsAppIs403OnEveryAppRoute) {
  struct Route {
    const char* method;
    const char* suffix;
    Json body;
  };
  // The bodies are filled in where a route takes one, so the answer is decided by the id and not
  // by a missing field. A null body makes call() send none. The logs entry carries its query in
  // the suffix, which call() splits off again.
  const Route routes[] = {
      {"GET", "", nullptr},
      {"PUT", "", {{"custom_domain", "shop.example.com"}}},
      {"DELETE", "", nullptr},
      {"POST", "/start", nullptr},
      {"POST", "/stop", nullptr},
      {"POST", "/restart", nullptr},
      {"POST", "/scale", {{"replicas", 2}}},
      {"POST", "/deploy", {{"image", "x"}, {"image_tag", "latest"}}},
      {"PUT", "/env-vars", {{"env_vars", nullptr}}},
      {"GET", "/billing", nullptr},
      {"GET", "/ssl-status", nullptr},
      {"POST", "/renew-ssl", nullptr},
      {"GET", "/logs?lines=10", nullptr},
      {"GET", "/metrics", nullptr},
      {"POST", "/terminal", nullptr},
  };
  createApp("shop");
  for (const auto& route : routes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.suffix);
    Answer missing =
        call(route.method, std::string("/api/container-apps/app-9999") + route.suffix, route.body);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.message(), "App not found.");
    // This id exists in the mock without being created here and belongs to another account, so the
    // answer is 403 and not 404.
    Answer foreign =
        call(route.method, std::string("/api/container-apps/app-foreign") + route.suffix, route.body);
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.message(), "This action is unauthorized.");
  }
  EXPECT_EQ(call("GET", "/api/nothing-here").status, 404);
  EXPECT_EQ(call("GET", "/container-apps").status, 404);  // outside /api
  // The path is known but the method is not offered on it, which is told apart from an unknown
  // path.
  EXPECT_EQ(call("PATCH", "/api/container-apps").status, 405);
}

TEST_F(MockServiceTest, CreateIsRefusedWith422AndAMessage) {
  createApp("taken");
  // The base for the cases below. with and without each copy it, so a case differs from a valid
  // request in one field only and its message can come from that field alone.
  Json valid = {{"name", "fresh"},          {"plan_id", "plan-05x"}, {"billing_cycle", "hourly"},
                {"image", "nginx"},         {"image_tag", "alpine"}, {"port", 8080},
                {"source_type", "registry"}};
  auto with = [&](const char* key, const Json& value) {
    Json body = valid;
    body[key] = value;
    return body;
  };
  auto without = [&](const char* key) {
    Json body = valid;
    body.erase(key);
    return body;
  };
  struct Case {
    Json body;
    const char* message;
  };
  // A missing name and an empty one give the same message, while a wrong type gives its own. In
  // the messages plan_id is written as "plan id", but a variable inside env_vars is named by its
  // path with the underscore kept.
  const Case cases[] = {
      {without("name"), "The name field is required."},
      {with("name", ""), "The name field is required."},
      {with("name", 42), "The name field must be a string."},
      {with("name", "taken"), "The name has already been taken."},
      {without("plan_id"), "The plan id field is required."},
      {with("plan_id", "plan-99x"), "The selected plan id is invalid."},
      {without("image"), "The image field is required."},
      {with("port", "8080"), "The port field must be an integer."},
      {with("port", 70000), "The port field must be between 1 and 65535."},
      {with("source_type", "git"), "The selected source type is invalid."},
      {with("env_vars", {{"A", 1}}), "The env_vars.A field must be a string."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    Answer answer = call("POST", "/api/container-apps", c.body);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.message(), c.message);
  }
  // Built by hand because call() can only send a serialized Json value, never malformed text. The
  // token is included so that the request gets past authorization and fails on its body.
  MockRequest broken{
      "POST", "/api/container-apps", {}, {{"Authorization", "Bearer kest_demo_token"}}, "{nope"};
  EXPECT_EQ(service().handle(broken).status, 422);
  // None of the refused requests left an app behind.
  EXPECT_EQ(names(call("GET", "/api/container-apps").data()), (std::vector<std::string>{"taken"}));
}

TEST_F(MockServiceTest, CustomDomainGetsACertificateAfterTheDelay) {
  std::string id = createApp("shop");
  std::string base = "/api/container-apps/" + id;
  Answer ssl = call("GET", base + "/ssl-status");
  EXPECT_EQ(ssl.data()["domain"], "shop.kest.app");
  EXPECT_EQ(ssl.data()["has_ssl"], true);  // the app's own address is covered from the start

  Answer set = call("PUT", base, {{"custom_domain", "Shop.Example.com"}});
  ASSERT_EQ(set.status, 200);
  // The domain is stored in lower case, and the external address switches to it immediately.
  EXPECT_EQ(set.data()["custom_domain"], "shop.example.com");
  EXPECT_EQ(set.data()["external_url"], "https://shop.example.com");
  ssl = call("GET", base + "/ssl-status");
  EXPECT_EQ(ssl.data()["domain"], "shop.example.com");
  EXPECT_EQ(ssl.data()["has_ssl"], false);
  EXPECT_EQ(ssl.data()["status"], "pending");
  // Half of the 2000 ms certificate delay: the status moves from "pending" to "challenging", and
  // the second half ends in "active".
  advance(milliseconds(1000));
  ssl = call("GET", base + "/ssl-status");
  EXPECT_EQ(ssl.data()["status"], "challenging");
  EXPECT_FALSE(ssl.data().value("challenge_reason", std::string()).empty());
  advance(milliseconds(1000));
  ssl = call("GET", base + "/ssl-status");
  EXPECT_EQ(ssl.data()["has_ssl"], true);
  EXPECT_EQ(ssl.data()["status"], "active");
  // The two steps above put the clock at 08:00:02 on 5 January, which is when the certificate
  // counts as issued.
  EXPECT_EQ(ssl.data()["not_after"], "2025-04-05T08:00:02Z");  // 90 days after issuing

  Answer renew = call("POST", base + "/renew-ssl");
  ASSERT_EQ(renew.status, 200);
  // A renewal withdraws the certificate until the full delay has passed again, so has_ssl is false
  // in between.
  EXPECT_EQ(call("GET", base + "/ssl-status").data()["has_ssl"], false);
  advance(milliseconds(2000));
  EXPECT_EQ(call("GET", base + "/ssl-status").data()["has_ssl"], true);

  std::string other = createApp("blog");
  // A domain can belong to one app at a time.
  EXPECT_EQ(call("PUT", "/api/container-apps/" + other, {{"custom_domain", "shop.example.com"}}).message(),
            "The custom domain has already been taken.");
  // A single label, an underscore, a leading hyphen, an empty label and an IPv4 address.
  for (const char* bad : {"no-dot", "bad_domain.com", "-x.com", "a..b.com", "1.2.3.4"}) {
    EXPECT_EQ(call("PUT", base, {{"custom_domain", bad}}).status, 422) << bad;
  }
  EXPECT_EQ(call("PUT", base, Json::object()).status, 422);  // nothing to change

  // Null removes the domain. The app falls back to its own address, which has a certificate
  // without any further delay.
  Answer removed = call("PUT", base, {{"custom_domain", nullptr}});
  ASSERT_EQ(removed.status, 200);
  EXPECT_TRUE(removed.data()["custom_domain"].is_null());
  EXPECT_EQ(removed.data()["external_url"], "https://shop.kest.app");
  EXPECT_EQ(call("GET", base + "/ssl-status").data()["has_ssl"], true);
}

}  // namespace
}  // namespace kest::mock::testing
