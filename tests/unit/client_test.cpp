// The API client against a real loopback HTTP server, through the default transport (libcurl).
#include "api/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cli/execute.h"
#include "config/config.h"
#include "core/session.h"
#include "core/version.h"
#include "fake_context.h"
#include "loopback_server.h"
#include "project/logged_in_client.h"
#include "raw_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::LoopbackServerOptions;
using testing::RecordedRequest;
using testing::ScriptedReply;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Googletest builds a new fixture object for each test, so each one starts with its own server,
// its own port and an empty request log. Checks on exact request counts depend on that.
class ClientTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use the
  // URL of a server that did not start.
  void SetUp() override { ASSERT_TRUE(server.started()) << server.error(); }

  // Five seconds is ample for a loopback reply. Tests about the time limit build their own Client
  // with a shorter one. An empty token is a meaningful argument: it stands for a client that is
  // not logged in.
  Client client(const std::string& token = "tok") { return Client(server.url(), token, 5s); }

  // The one request the server received.
  RecordedRequest onlyRequest() const {
    // Reads the log after the call has returned. The count is checked with EXPECT because ASSERT
    // macros need a function returning void, and this one returns a value.
    auto all = server.requests();
    EXPECT_EQ(all.size(), 1u);
    // With an empty log, front() would be undefined behaviour, so a blank request is returned
    // instead. The caller's own checks then fail with readable messages rather than a crash.
    return all.empty() ? RecordedRequest{} : all.front();
  }

  LoopbackServer server;
};

// Drives one route through many scripted replies and compares the whole error text, since that
// text is what a user reads.
TEST_F(ClientTest, ErrorStatusesMapToFixedMessages) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // 401, 403 and 404 have fixed texts whatever the body says. 422 and the other 4xx quote a
  // non-empty "message" and fall back to the raw body: 409 with {"status":"error"} prints that
  // JSON. 5xx prints the raw body even when it has a message, as the 502 row shows. In the last
  // row the escape character comes out as the four visible characters \x1b, so a reply cannot
  // drive the terminal.
  const std::vector<Case> cases = {
      {401, R"({"status":"error","message":"Token revoked"})",
       "unauthorized: token expired or invalid. Run: kest-container login"},
      {401, "", "unauthorized: token expired or invalid. Run: kest-container login"},
      {403, R"({"message":"nope"})", "forbidden: insufficient permissions"},
      {404, R"({"message":"App not found"})", "not found"},
      {422, R"({"status":"error","message":"Tên ứng dụng đã tồn tại","errors":{"name":["taken"]}})",
       "validation error: Tên ứng dụng đã tồn tại"},
      {422, R"({"errors":{"name":["required"]}})", R"(validation error: {"errors":{"name":["required"]}})"},
      {422, R"({"message":""})", R"(validation error: {"message":""})"},
      {422, "plain text", "validation error: plain text"},
      {409, R"({"status":"error","message":"App already exists"})", "API error (409): App already exists"},
      {409, R"({"status":"error"})", R"(API error (409): {"status":"error"})"},
      {409, "conflict", "API error (409): conflict"},
      {400, R"({"message":"Số dư không đủ"})", "API error (400): Số dư không đủ"},
      {429, "", "API error (429): "},
      {502, R"({"status":"error","message":"bad gateway"})",
       R"(server error (502): {"status":"error","message":"bad gateway"})"},
      {500, "", "server error (500): "},
      {503, "<html>down</html>", "server error (503): <html>down</html>"},
      // A reply that says it failed is a failure whatever its status, the word in any case.
      {200, R"({"status":"error","message":"Số dư không đủ","data":[]})", "API error (200): Số dư không đủ"},
      {200, R"({"status":"Error","message":"App đang bị khóa"})", "API error (200): App đang bị khóa"},
      {201, R"({"status":"ERROR","data":{"id":"a1"}})",
       R"(API error (201): {"status":"ERROR","data":{"id":"a1"}})"},
      {200, R"({"status":"error","message":"\u001b[2Jgone"})", R"(API error (200): \x1b[2Jgone)"},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.status) + " " + tc.body);
    // Scripting the same route again has to replace the previous reply: each round expects its own
    // status and body from /apps.
    server.on("GET", "/apps", ScriptedReply{tc.status, tc.body});
    auto result = c.get("/apps");
    // error() is read on the next line and belongs to a failed result, so a success has to stop
    // the test here.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, tc.expected);
  }
}

// The paging numbers all differ, so two swapped fields would show. They also fit together: page 2
// at 15 per page runs from 16 to 30, and 40 entries need 3 pages.
TEST_F(ClientTest, EnvelopeWithArrayDataAndMeta) {
  // The two adjacent literals form one JSON body; the break between them falls just before "meta".
  server.on("GET", "/container-apps",
            {200, R"({"status":"success","message":"OK","data":[{"id":"a1","name":"web"},{"id":"a2"}],)"
                  R"("meta":{"current_page":2,"from":16,"last_page":3,"per_page":15,"to":30,"total":40}})"});
  auto result = client().get("/container-apps");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "success");
  EXPECT_EQ(result->message, "OK");
  // get() only reads the envelope. The data is decoded when asked for, with the shape the caller
  // expects, and value() relies on that decoding having worked.
  nlohmann::json data = result->decodeData(DataShape::List).value();
  ASSERT_TRUE(data.is_array());
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]["name"], "web");
  ASSERT_TRUE(result->meta.has_value());
  EXPECT_EQ(result->meta->currentPage, 2);
  EXPECT_EQ(result->meta->from, 16);
  EXPECT_EQ(result->meta->lastPage, 3);
  EXPECT_EQ(result->meta->perPage, 15);
  EXPECT_EQ(result->meta->to, 30);
  EXPECT_EQ(result->meta->total, 40);
  // The body has no "errors" member, and that must read as absent, not as an empty string.
  EXPECT_FALSE(result->errors.has_value());
}

// A 2xx reply whose body is not a JSON object still counts as a success, with "Success" as its
// status. The trouble surfaces only when the data is read, so commands that ignore the data are
// not failed by a body like "pong".
TEST_F(ClientTest, SuccessfulBodiesThatAreNotEnvelopes) {
  struct Case {
    int status;
    std::string body;
    std::string contentType;
    std::optional<nlohmann::json> data;  // nothing: no JSON, the data cannot be read
  };
  // Valid JSON that is not an object, such as [1,2,3], becomes the data itself. Plain text, broken
  // JSON, HTML and the empty body of a 204 cannot be decoded and have to give a reason.
  const std::vector<Case> cases = {
      {200, "pong", "text/plain", std::nullopt},
      {200, "[1,2,3]", "application/json", nlohmann::json{1, 2, 3}},
      {200, "\"text\"", "application/json", nlohmann::json("text")},
      {200, "{broken", "application/json", std::nullopt},
      {201, "<html>created</html>", "text/html", std::nullopt},
      {204, "", "application/json", std::nullopt},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.status) + " " + tc.body);
    server.on("GET", "/raw", ScriptedReply{tc.status, tc.body, tc.contentType});
    auto result = c.get("/raw");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, "Success");
    EXPECT_EQ(result->message, "");
    EXPECT_FALSE(result->meta.has_value());
    // DataShape::Any accepts whatever JSON value arrived, so the only failure left to see here is
    // a body that is no JSON at all.
    auto data = result->decodeData(DataShape::Any);
    if (tc.data) {
      ASSERT_TRUE(data.ok()) << data.error().message;
      EXPECT_EQ(*data, *tc.data);
      EXPECT_FALSE(result->unreadable.has_value());
    } else {
      ASSERT_FALSE(data.ok());
      EXPECT_THAT(data.error().message, StartsWith("invalid response: "));
      ASSERT_TRUE(result->unreadable.has_value());
      // The decoding error is the stored reason with a fixed prefix, so both places tell the user
      // the same thing.
      EXPECT_EQ(data.error().message, "invalid response: " + *result->unreadable);
    }
  }
  // The parser's own words say why.
  server.on("GET", "/raw", ScriptedReply{200, "{broken", "application/json"});
  // value_or keeps the check from reading an empty optional: with no reason recorded, the matcher
  // gets "" and fails normally.
  EXPECT_THAT(c.get("/raw")->unreadable.value_or(""), HasSubstr("syntax error"));
}

// Here the body is an object, so it is taken as an envelope even though several members have the
// wrong type. The number 1 as status gives "", not the "Success" that a body without an envelope
// gets.
TEST_F(ClientTest, EnvelopeMembersAreDecodedLeniently) {
  // Wrong types leave defaults instead of failing the call; data and errors stay raw JSON.
  server.on("GET", "/app",
            {200, R"({"status":1,"message":null,"data":{"id":"a1","name":"Cửa hàng","port":8080},)"
                  R"("meta":"none","errors":{"name":["too long"]}})"});
  auto result = client().get("/app");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, "");
  EXPECT_EQ(result->message, "");
  EXPECT_FALSE(result->meta.has_value());
  ASSERT_TRUE(result->errors.has_value());
  // errors is kept as text. Both sides are parsed before comparing, so spacing in the stored text
  // does not matter.
  EXPECT_EQ(nlohmann::json::parse(*result->errors), nlohmann::json::parse(R"({"name":["too long"]})"));
  nlohmann::json data = result->decodeData(DataShape::Object).value();
  EXPECT_EQ(data["name"], "Cửa hàng");
  EXPECT_EQ(data["port"], 8080);

  // An envelope without data: data is null, which reads as an empty record or list.
  server.on("GET", "/empty", {200, R"({"status":"success","message":"done"})"});
  auto empty = client().get("/empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->message, "done");
  // The same missing data reads differently by shape: null for Any, {} for Object and [] for List.
  // Callers can then loop or look up keys without a null check first.
  EXPECT_EQ(empty->decodeData(DataShape::Any).value(), nullptr);
  EXPECT_EQ(empty->decodeData(DataShape::Object).value(), nlohmann::json::object());
  EXPECT_EQ(empty->decodeData(DataShape::List).value(), nlohmann::json::array());
}

// Covers what happens when a query map is passed: the path's own query is taken apart, merged with
// the map, sorted by key and encoded again.
TEST_F(ClientTest, QueryMapIsFormEncodedSortedAndMergedWithThePathQuery) {
  struct Case {
    std::string path;
    Query query;
    std::string expectedPath;
    std::string expectedQuery;
  };
  // Keys sort by byte value, so upper case comes first: z, a, M is sent as M=3&a=2&z=1. In the
  // logs row the map's "search" replaces both old values, while "lines" survives.
  const std::vector<Case> cases = {
      {"/container-apps", {{"search", "my app"}}, "/container-apps", "search=my+app"},
      {"/container-apps", {{"search", "a&b=c/đ+1~"}}, "/container-apps", "search=a%26b%3Dc%2F%C4%91%2B1~"},
      {"/container-apps", {{"z", "1"}, {"a", "2"}, {"M", "3"}}, "/container-apps", "M=3&a=2&z=1"},
      // Keys of the map replace the path's values for that key; other keys are kept and sorted.
      {"/container-apps/a1/logs?lines=100&search=old&search=older",
       {{"search", "new"}},
       "/container-apps/a1/logs",
       "lines=100&search=new"},
      {"/x?b=2&a=1", {}, "/x", "a=1&b=2"},
  };
  Client c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path);
    // Routes are matched on the path without its query, which is why expectedPath is registered
    // and the query is compared separately below.
    server.on("GET", tc.expectedPath, {200, "{}"});
    // The log grows over the whole loop. Comparing with the count from before the call proves that
    // this case sent exactly one request and that back() is the one to inspect.
    size_t before = server.requestCount();
    // The pointer is passed even when the map is empty. That is enough to trigger the rewrite:
    // "/x?b=2&a=1" goes out as a=1&b=2 although the map adds nothing.
    ASSERT_TRUE(c.get(tc.path, &tc.query).ok());
    auto all = server.requests();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().path, tc.expectedPath);
    EXPECT_EQ(all.back().query, tc.expectedQuery);
  }
}

// The counterpart to the merging test: with no map at all, the path's query is sent byte for byte,
// so b=2 stays ahead of a=1.
TEST_F(ClientTest, WithoutQueryMapThePathQueryIsLeftAlone) {
  server.on("GET", "/logs", {200, "{}"});
  ASSERT_TRUE(client().get("/logs?lines=50&b=2&a=1").ok());
  EXPECT_EQ(onlyRequest().query, "lines=50&b=2&a=1");
}

// Content-Type is expected even though a GET has no body; the client sends the same fixed headers
// with each method tested here.
TEST_F(ClientTest, HeadersWithToken) {
  server.on("GET", "/user", {200, "{}"});
  ASSERT_TRUE(client("secret-token").get("/user").ok());
  RecordedRequest req = onlyRequest();
  EXPECT_EQ(req.header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  // Built from the same constants the program uses, so a new version or another architecture does
  // not break the test.
  EXPECT_EQ(req.header("User-Agent"),
            "kest-container/" + std::string(kVersion) + " (linux/" + std::string(kBuildArch) + ")");
  EXPECT_EQ(req.body, "");
}

TEST_F(ClientTest, NoAuthorizationHeaderWithoutToken) {
  server.on("GET", "/user", {200, "{}"});
  ASSERT_TRUE(client("").get("/user").ok());
  RecordedRequest req = onlyRequest();
  // Checks for presence, so a header sent with an empty value or a bare "Bearer " would fail as
  // well.
  EXPECT_FALSE(req.hasHeader("Authorization"));
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("Accept"), "application/json");
}

// One client makes four calls in a row, and the log is then read by index, so the order of the
// calls and of the checks must stay the same.
TEST_F(ClientTest, MethodsAndBodies) {
  server.on("POST", "/container-apps", {201, R"({"data":{"id":"n1"}})"});
  server.on("POST", "/container-apps/n1/restart", {200, "{}"});
  server.on("PUT", "/container-apps/n1/env-vars", {200, "{}"});
  server.on("DELETE", "/container-apps/n1", {200, "{}"});
  Client c = client();

  // nlohmann::json turns a braced list into an object when each element is a pair starting with a
  // string, and into an array otherwise. So env_vars is {"A":"1"} while tags is ["x","y"].
  nlohmann::json app = {{"name", "web"}, {"port", 8080}, {"env_vars", {{"A", "1"}}}, {"tags", {"x", "y"}}};
  auto created = c.post("/container-apps", app);
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_EQ(created->decodeData(DataShape::Object).value()["id"], "n1");
  ASSERT_TRUE(c.post("/container-apps/n1/restart").ok());
  ASSERT_TRUE(c.put("/container-apps/n1/env-vars", {{"env_vars", {{"K", "v v"}}}}).ok());
  ASSERT_TRUE(c.remove("/container-apps/n1").ok());

  auto all = server.requests();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].method, "POST");
  // Compared as parsed JSON, because the order of keys and the spacing of the serialized body are
  // not part of the contract.
  EXPECT_EQ(nlohmann::json::parse(all[0].body), app);
  EXPECT_EQ(all[1].method, "POST");
  EXPECT_EQ(all[1].body, "");
  // A POST without a body still has to announce a length of zero; without it some servers would
  // reject the request or wait for a body.
  EXPECT_EQ(all[1].header("Content-Length"), "0");
  EXPECT_EQ(all[2].method, "PUT");
  EXPECT_EQ(nlohmann::json::parse(all[2].body), nlohmann::json::parse(R"({"env_vars":{"K":"v v"}})"));
  EXPECT_EQ(all[3].method, "DELETE");
  EXPECT_EQ(all[3].body, "");
  for (const auto& req : all) EXPECT_EQ(req.header("Content-Type"), "application/json") << req.method;
}

// nlohmann's dump() throws on invalid UTF-8 in its default mode. The client has to serialize with
// replacement instead, or one bad byte in a user's argument would end the program with an
// exception.
TEST_F(ClientTest, BodyWithInvalidUtf8IsSentNotThrown) {
  server.on("POST", "/x", {200, "{}"});
  auto result = client().post("/x", nlohmann::json{{"name", std::string("bad\xff")}});
  ASSERT_TRUE(result.ok()) << result.error().message;
  nlohmann::json sent = nlohmann::json::parse(onlyRequest().body);
  EXPECT_EQ(sent["name"], "bad\xEF\xBF\xBD");  // U+FFFD replaces the stray byte
}

// A base ending in '/' keeps both slashes, and a base with a path keeps that path. target is the
// text from the request line, so it shows exactly what was joined.
TEST_F(ClientTest, BaseUrlIsJoinedByPlainConcatenation) {
  server.on("GET", "//user", {200, "{}"});
  ASSERT_TRUE(Client(server.url() + "/", "t", 5s).get("/user").ok());
  server.on("GET", "/api/user", {200, "{}"});
  ASSERT_TRUE(Client(server.url() + "/api", "t", 5s).get("/user").ok());
  auto all = server.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "//user");
  EXPECT_EQ(all[1].target, "/api/user");
}

// The space becomes %20, but the existing %C3%BC must not turn into %25C3%25BC. The route is
// registered in decoded form, because the server matches on the decoded path.
TEST_F(ClientTest, PathBytesThatCannotBeSentAreEscaped) {
  server.on("GET", "/apps/my app/ü", {200, "{}"});
  ASSERT_TRUE(client().get("/apps/my app/%C3%BC").ok());
  RecordedRequest req = onlyRequest();
  EXPECT_EQ(req.target, "/apps/my%20app/%C3%BC");
  EXPECT_EQ(req.path, "/apps/my app/ü");
}

TEST_F(ClientTest, RedirectToAnotherHostDropsTheToken) {
  LoopbackServer other(LoopbackServerOptions{"127.0.0.2"});
  ASSERT_TRUE(other.started()) << other.error();
  other.on("GET", "/final", {200, R"({"data":"moved"})"});
  server.on("GET", "/start", ScriptedReply{302, "", "text/plain", {{"Location", other.url() + "/final"}}});

  auto result = client("secret").get("/start");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->decodeData(DataShape::Any).value(), "moved");
  // Confirms the token did go to the first server. Otherwise its absence at the second would prove
  // nothing about the redirect.
  EXPECT_EQ(onlyRequest().header("Authorization"), "Bearer secret");
  auto seen = other.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasHeader("Authorization"));
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
}

// The relative Location stays on the same origin, so the second request has to carry the token
// too, or a moved endpoint would answer 401.
TEST_F(ClientTest, RedirectOnTheSameHostKeepsTheToken) {
  server.on("GET", "/old", ScriptedReply{301, "", "text/plain", {{"Location", "/new"}}});
  server.on("GET", "/new", {200, R"({"data":1})"});
  auto result = client("secret").get("/old");
  ASSERT_TRUE(result.ok()) << result.error().message;
  auto seen = server.requestsTo("GET", "/new");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer secret");
}

// The route redirects to itself, so only the client's own limit can end the chain. The 11 requests
// are the first one plus ten redirects followed.
TEST_F(ClientTest, AtMostTenRedirectsAreFollowed) {
  server.on("GET", "/loop", ScriptedReply{302, "", "text/plain", {{"Location", "/loop"}}});
  auto result = client().get("/loop");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
  EXPECT_THAT(result.error().message, HasSubstr("10"));
  EXPECT_EQ(server.requestCount(), 11u);  // the request and ten redirects
}

TEST_F(ClientTest, AStalledServerHitsTheTimeLimit) {
  // The reply is held back for 3 s, ten times the client's limit of 300 ms below.
  server.on("GET", "/slow", ScriptedReply{200, "{}", "application/json", {}, 3s});
  auto start = std::chrono::steady_clock::now();
  auto result = Client(server.url(), "t", 300ms).get("/slow");
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
  EXPECT_THAT(result.error().message, HasSubstr("timed out"));
  // Two seconds lies between the client's limit and the server's delay, so passing means the
  // client gave up and did not simply wait for the reply.
  EXPECT_LT(elapsed, 2s);
}

// Here the head arrives in time and the limit strikes during the body. The prefix differs from the
// one used when no reply came, so users can tell the two failures apart.
TEST_F(ClientTest, ABodyThatStopsHalfWayIsAReadFailure) {
  ScriptedReply reply{200, std::string(2000, 'x'), "text/plain"};
  reply.bodyStall = 3s;
  server.on("GET", "/half", reply);
  auto result = Client(server.url(), "t", 400ms).get("/half");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("failed to read response: "));
  EXPECT_THAT(result.error().message, HasSubstr("timed out"));
}

// Starting and destroying a server yields a port that was free a moment ago. The URL is copied out
// of the block because the server is gone before the request is made.
TEST(ClientNetworkTest, ConnectionRefused) {
  std::string url;
  {
    LoopbackServer closed;
    ASSERT_TRUE(closed.started()) << closed.error();
    url = closed.url();
  }
  auto result = Client(url, "t", 5s).get("/user");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
  // Leaves out the first letter so that both "connect" and "Connect" match.
  EXPECT_THAT(result.error().message, HasSubstr("onnect"));
}

TEST(ClientNetworkTest, EndpointsThatAreNotUrls) {
  struct Case {
    std::string base;
    std::string path;
    std::string expected;
  };
  // In the last row the base holds a real newline, while the expected raw literal holds a
  // backslash and an 'n': control characters are escaped when quoted, which keeps the error on one
  // line.
  const std::vector<Case> cases = {
      {"not a url", "/user", R"(invalid URL: parse "not a url/user": missing protocol scheme)"},
      {"", "/user", R"(invalid URL: parse "/user": missing protocol scheme)"},
      {"://host", "/user", R"(invalid URL: parse "://host/user": missing protocol scheme)"},
      {"api.kest.cloud", "/user", R"(invalid URL: parse "api.kest.cloud/user": missing protocol scheme)"},
      {"http://[::1", "/user", R"(invalid URL: parse "http://[::1/user": invalid IPv6 address in host)"},
      {"http://127.0.0.1:port", "/user",
       R"(invalid URL: parse "http://127.0.0.1:port/user": invalid port after host)"},
      {"http://exa mple.com", "/user", R"(invalid URL: parse "http://exa mple.com/user": invalid host name)"},
      {"https://", "/user", R"(invalid URL: parse "https:///user": missing host)"},
      {"https:api", "/user", R"(invalid URL: parse "https:api/user": missing host)"},
      {"http://127.0.0.1:1\n", "/user",
       R"(invalid URL: parse "http://127.0.0.1:1\n/user": invalid control character in URL)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.base);
    auto result = Client(tc.base, "t", 5s).get(tc.path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, tc.expected);
  }
}

TEST(ClientNetworkTest, OnlyHttpAndHttpsAreSpoken) {
  // A file:// endpoint must not read local files.
  auto result = Client("file://localhost", "t", 5s).get("/etc/hostname");
  // The joined URL is well formed and names a file that commonly exists on Linux, so only a
  // refusal of the scheme can make this fail.
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
}

// Calls doRequest directly because get, post, put and remove each fix the method. The space in
// "GET /x" would otherwise spill into the request line and change the target.
TEST(ClientNetworkTest, InvalidMethodFailsToCreateTheRequest) {
  auto result = Client("http://127.0.0.1:1", "t", 5s).doRequest("GET /x", "/user", std::nullopt, nullptr);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, R"(failed to create request: invalid method "GET /x")");
}

// Records what reached the transport and answers 200.
class RecordingTransport : public HttpTransport {
 public:
  // Holds copies, since the request passed to exchange is a reference that may not outlive the
  // call.
  std::vector<HttpRequest> seen;
  Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override {
    seen.push_back(request);
    // The smallest envelope the client accepts, handed over through the same receiver calls a
    // network transport makes.
    return deliverReply(HttpReply{200, R"({"data":{}})"}, receiver);
  }
};

// The URL every request goes to: the endpoint and the path joined as text, the query map
// form-encoded (keys sorted, blank as '+', every byte but [A-Za-z0-9-_.~] as %XX) and merged
// with a query the path brings.
TEST(ClientURLTest, RequestsGoWhereTheEndpointPathAndQuerySay) {
  struct Case {
    std::string base;
    std::string path;
    Query query;
    std::string url;
  };
  // The path's own escapes are kept, as in a%2Fb%20c. The query is encoded byte by byte: 'đ' is C4
  // 91 in UTF-8 and becomes %C4%91, '*' becomes %2A and the quote %27, while '~' stays. The scheme
  // is lowered but the host keeps its spelling.
  const std::vector<Case> cases = {
      {"https://api.kest.cloud/api", "/container-apps", {}, "https://api.kest.cloud/api/container-apps"},
      {"https://api.kest.cloud/api",
       "/container-apps",
       {{"search", "my app"}},
       "https://api.kest.cloud/api/container-apps?search=my+app"},
      {"https://api.kest.cloud/api",
       "/container-apps",
       {{"page", "2"}},
       "https://api.kest.cloud/api/container-apps?page=2"},
      {"https://api.kest.cloud/api",
       "/container-apps",
       {{"search", "a&b=c/đ+1~*'"}},
       "https://api.kest.cloud/api/container-apps?search=a%26b%3Dc%2F%C4%91%2B1~%2A%27"},
      {"http://127.0.0.1:8080/api",
       "/container-apps/a%2Fb%20c/logs",
       {{"lines", "30"}},
       "http://127.0.0.1:8080/api/container-apps/a%2Fb%20c/logs?lines=30"},
      {"http://[::1]:9000", "/user", {}, "http://[::1]:9000/user"},
      {"HTTPS://API.Kest.Cloud/api", "/user", {}, "https://API.Kest.Cloud/api/user"},
      // A base ending in '/' gives "//" before the path; nothing is added or taken away.
      {"http://localhost/api/", "/user", {}, "http://localhost/api//user"},
      {"http://localhost/api", "/x?b=2&a=1", {{"c", "3"}}, "http://localhost/api/x?a=1&b=2&c=3"},
      {"http://localhost/api",
       "/x?search=old",
       {{"search", "new one"}},
       "http://localhost/api/x?search=new+one"},
      {"http://user:pw@localhost:1/api", "/user", {}, "http://user:pw@localhost:1/api/user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + c.path);
    // A new transport for each case, so the size check below counts this request alone.
    auto transport = std::make_shared<RecordingTransport>();
    Client client(c.base, "", 5s, transport);
    // An empty map is passed as null here, so these rows take the path that leaves the URL's query
    // alone.
    ASSERT_TRUE(client.get(c.path, c.query.empty() ? nullptr : &c.query).ok());
    ASSERT_EQ(transport->seen.size(), 1u);
    EXPECT_EQ(transport->seen[0].url, c.url);
  }
}

// The recording transport answers by itself, so the made-up endpoint is never contacted and the
// request can be examined as the client built it.
TEST(NewClientTest, CopiesTheConfigurationAndUsesThirtySeconds) {
  auto transport = std::make_shared<RecordingTransport>();
  Config config;
  config.apiEndpoint = "https://api.example.test/api";
  config.token = "abc";
  Client c = makeClient(config, transport);
  EXPECT_EQ(c.baseUrl, "https://api.example.test/api");
  EXPECT_EQ(c.token, "abc");
  ASSERT_TRUE(c.get("/user").ok());
  ASSERT_EQ(transport->seen.size(), 1u);
  EXPECT_EQ(transport->seen[0].url, "https://api.example.test/api/user");
  EXPECT_EQ(transport->seen[0].timeout, std::chrono::milliseconds(30000));
  EXPECT_EQ(transport->seen[0].method, "GET");
  EXPECT_FALSE(transport->seen[0].body.has_value());
}

// With no transport argument, makeClient has to fall back to one that really connects; the
// loopback server's log is the proof.
TEST(NewClientTest, WithoutTransportUsesTheNetwork) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on("GET", "/user", {200, R"({"data":{"email":"a@b.vn"}})"});
  Config config;
  config.apiEndpoint = server.url();
  config.token = "t0";
  auto result = makeClient(config).get("/user");
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->decodeData(DataShape::Object).value()["email"], "a@b.vn");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer t0");
}

}  // namespace
}  // namespace kest

namespace kest {
namespace {

TEST_F(ClientTest, ATokenWithALineBreakIsNeverSent) {
  server.on("GET", "/user", ScriptedReply{200, R"({"data":{}})"});
  // A line break in the token would start a header of its own. The third token is built with an
  // explicit length because a plain literal would end at the NUL byte.
  for (const std::string& token :
       std::vector<std::string>{"abc\r\nX-Injected: 1", "abc\n", std::string("a\0b", 3)}) {
    auto r = client(token).get("/user");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "request failed: invalid header field value for \"Authorization\"");
    // The error may be printed or logged, so it must name the header without quoting the token.
    EXPECT_EQ(r.error().message.find("abc"), std::string::npos);
  }
  // Counted over all rounds: the refusal has to come before anything is sent, not after the server
  // has seen part of the token.
  EXPECT_EQ(server.requestCount(), 0u);
  // The same route works with an ordinary token, so the failures above came from the token and not
  // from the server.
  EXPECT_TRUE(client("plain-token").get("/user").ok());
}

// Sends every request on through libcurl with the test's time limit in place of the client's.
class LimitedTransport : public HttpTransport {
 public:
  explicit LimitedTransport(std::chrono::milliseconds limit) : limit_(limit) {}
  Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override {
    HttpRequest limited = request;
    // The smaller of the two limits is used, so this wrapper can shorten a request's time but
    // never extend it. The request is const, hence the copy.
    limited.timeout = std::min(request.timeout, limit_);
    return real_->exchange(limited, receiver);
  }

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<HttpTransport> real_ = defaultTransport();
};

// The service accepts the connection (in the kernel's backlog) and never answers: the
// client's limit (the test's here) ends the command, with its one failure line.
TEST(ClientTimeLimitTest, ASilentServiceEndsTheCommandAtTheLimit) {
  auto silent = testing::RawServer::silent();
  ASSERT_TRUE(silent->started());
  testing::TempDir home;
  // The command finds its endpoint and token through HOME, as it does for a user, so the file has
  // to be in place before execute runs.
  home.write(".kest/config.json", R"({"api_endpoint":")" + silent->url() + R"(","token":"tok"})", 0600);
  testing::FakeWorld world;
  world.env.vars["HOME"] = home.path();
  world.ctx.cwd = home.path();
  // Shortens the wait to half a second, so the test does not sit through the client's normal
  // limit.
  world.ctx.http = std::make_shared<LimitedTransport>(500ms);
  Session session;

  const auto start = std::chrono::steady_clock::now();
  execute(world.ctx, session, {"apps"});
  const auto took = std::chrono::steady_clock::now() - start;

  const std::string out = world.out();
  EXPECT_THAT(out, StartsWith("✕ request failed: "));
  EXPECT_THAT(out, HasSubstr("timed out"));
  // Exactly one newline means the failure is reported once, without a second message from an outer
  // layer.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(world.term.stderrText, "");
  // The lower bound sits 10 ms under the limit to allow for timer rounding, yet still rules out an
  // immediate failure. The upper bound is loose for slow machines and stays below the 30 s that
  // makeClient sets.
  EXPECT_GE(took, 490ms);
  EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace kest
