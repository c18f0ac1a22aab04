// The libcurl transport against raw and scripted loopback servers: lazy loading, redirects,
// failures and their texts, limits, streaming to a receiver, connection reuse, certificates.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/curl_library.h"
#include "api/curl_transport.h"
#include "api/origin.h"
#include "loopback_server.h"
#include "raw_server.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::closedPort;

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::LoopbackServerOptions;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::RawServer;
using testing::ScriptedReply;
using ::testing::StartsWith;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a shell command and returns its standard output; standard error is included only if the
// command redirects it. *status receives pclose's wait status, which is 0 exactly when the command
// exited with 0, or -1 if the shell could not be started.
std::string runCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  *status = pclose(pipe);
  return output;
}

// Fills in the fields the tests vary and leaves the rest at their defaults. A missing body means
// none is sent, which is different from an empty string. The URL is used as given, with no joining
// or encoding.
HttpRequest request(const std::string& method, const std::string& url, std::optional<std::string> body = {},
                    std::chrono::milliseconds timeout = 5s) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.body = std::move(body);
  r.timeout = timeout;
  return r;
}

// A loopback port nothing listens on.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Records what a streamed exchange hands over, and when.
class RecordingReceiver : public HttpReceiver {
 public:
  // Ends the exchange from onHead, before any of the body is handed over.
  bool stopAtHead = false;
  std::size_t stopAfterPieces = 0;  // 0: never

  // The return value steers the transport: true goes on, false stops. The head is recorded first,
  // so it can be checked even when the exchange ends here.
  bool onHead(const HttpHead& head) override {
    heads.push_back(head);
    return !stopAtHead;
  }
  bool onBody(std::string_view bytes) override {
    // Makes a string of its own from the view, because the transport may reuse its buffer once
    // this call returns.
    pieces.emplace_back(bytes);
    arrivals.push_back(Clock::now());
    // The piece is stored before the count is compared, so the one that triggers the stop is kept.
    // With stopAfterPieces at 1, the first piece makes the size 1, and 1 < 1 is false.
    return stopAfterPieces == 0 || pieces.size() < stopAfterPieces;
  }
  std::string body() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }

  std::vector<HttpHead> heads;
  std::vector<std::string> pieces;
  // Grows together with pieces, so the time at an index belongs to the piece at the same index.
  std::vector<Clock::time_point> arrivals;
};

TEST(CurlLibraryTest, LoadsAndResolvesEveryFunction) {
  auto lib = curlLibrary();
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  const CurlLibrary& l = **lib;
  EXPECT_NE(l.easy_init, nullptr);
  EXPECT_NE(l.easy_setopt, nullptr);
  EXPECT_NE(l.slist_free_all, nullptr);
  // A fatal check, because the pointer is called on the next line; the ones above are only
  // compared.
  ASSERT_NE(l.version_info, nullptr);
  const curl_version_info_data* info = l.version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->version, nullptr);
  // The same library object every time.
  EXPECT_EQ(*curlLibrary(), *lib);
}

TEST(CurlLibraryTest, AMissingLibraryFailsTheRequestWithAClearError) {
  auto missing = loadCurlLibrary("libkest-no-such-curl.so.4");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, StartsWith("cannot load libcurl: "));
  EXPECT_THAT(missing.error().message, HasSubstr("libkest-no-such-curl.so.4"));

  // The transport takes a function that loads the library. A missing library therefore shows up as
  // the error of a request, and commands that send none can still run.
  auto transport = std::make_shared<CurlTransport>(
      []() -> Result<const CurlLibrary*> { return loadCurlLibrary("libkest-no-such-curl.so.4").error(); });
  auto result = Client("http://127.0.0.1:1", "t", 5s, transport).get("/user");
  ASSERT_FALSE(result.ok());
  // The client adds its usual prefix and keeps the loader's text whole, so the user sees which
  // library could not be found.
  EXPECT_EQ(result.error().message, "request failed: " + missing.error().message);
}

// If the program were linked against libcurl, the dynamic loader would refuse to start it on a
// machine without the library, and the error tested above could never be shown.
TEST(CurlLibraryTest, TheExecutableDoesNotLinkLibcurl) {
  if (!fs::exists(KEST_BINARY)) GTEST_SKIP() << "kest-container is not built";
  int status = 0;
  std::string dynamic = runCommand(std::string("readelf -d '") + KEST_BINARY + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dynamic;
  // Shows that readelf really printed a dynamic section. Without this, empty output would satisfy
  // the next check for the wrong reason.
  EXPECT_THAT(dynamic, HasSubstr("(NEEDED)"));
  EXPECT_THAT(dynamic, Not(HasSubstr("libcurl")));
}

// Each test gets its own transport, so no connection kept from an earlier test can affect it.
class CurlTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()) << server.error(); }
  Result<HttpReply> perform(const HttpRequest& r) { return transport.perform(r); }
  CurlTransport transport;
  LoopbackServer server;
};

TEST_F(CurlTransportTest, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    std::string method;
    int status;
    std::string methodAfter;
    bool bodyKept;
  };
  // 301, 302 and 303 turn a POST into a GET and drop the body; 307 and 308 repeat the method and
  // the body unchanged. The PUT row shows that 307 does this for methods other than POST.
  const std::vector<Case> cases = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
      {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 307, "PUT", true},
      {"GET", 303, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    // Each case uses the same two paths with other methods and statuses, so a fresh server keeps
    // routes and logs from mixing.
    LoopbackServer s;
    ASSERT_TRUE(s.started()) << s.error();
    s.on(c.method, "/from", ScriptedReply{c.status, "", "text/plain", {{"Location", "/to"}}});
    s.on(c.methodAfter, "/to", {200, "arrived"});
    std::optional<std::string> body;
    if (c.method != "GET") body = "the body";
    auto reply = perform(request(c.method, s.url() + "/from", body));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->body, "arrived");
    auto at = s.requestsTo(c.methodAfter, "/to");
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].body, c.bodyKept ? "the body" : "");
  }
}

// Follows two hops: "next?x=1" replaces the last segment of /dir/start and gives /dir/next?x=1.
// From there "../top/./end" leaves /dir, drops the single dot and gives /top/end.
TEST_F(CurlTransportTest, RelativeLocationsAreResolved) {
  server.on("GET", "/dir/start", ScriptedReply{302, "", "text/plain", {{"Location", "next?x=1"}}});
  server.on("GET", "/dir/next", ScriptedReply{301, "", "text/plain", {{"Location", "../top/./end"}}});
  server.on("GET", "/top/end", {200, "the end"});
  auto reply = perform(request("GET", server.url() + "/dir/start"));
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "the end");
  auto next = server.requestsTo("GET", "/dir/next");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].query, "x=1");
}

TEST_F(CurlTransportTest, ARedirectLoopEndsAfterTenRedirects) {
  server.on("GET", "/loop", ScriptedReply{302, "", "text/plain", {{"Location", "/loop"}}});
  auto reply = perform(request("GET", server.url() + "/loop"));
  ASSERT_FALSE(reply.ok());
  // The transport returns libcurl's text as it is; the "request failed: " prefix seen by users is
  // added in the client.
  EXPECT_EQ(reply.error().message, "Maximum (10) redirects followed");
  EXPECT_EQ(server.requestCount(), 11u);
}

TEST_F(CurlTransportTest, RedirectsToOtherSchemesAreNotFollowed) {
  // A server must not be able to point the tool at a local file and have its contents returned as
  // a reply.
  server.on("GET", "/file", ScriptedReply{302, "", "text/plain", {{"Location", "file:///etc/hostname"}}});
  auto reply = perform(request("GET", server.url() + "/file"));
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error().message, HasSubstr("file"));
}

// The chain goes from the first server to the second and back, so it shows both halves of the
// rule: the token is left out on the foreign hop, not discarded for good.
TEST_F(CurlTransportTest, CredentialsStayWithTheFirstHost) {
  LoopbackServer other(LoopbackServerOptions{"127.0.0.2"});
  ASSERT_TRUE(other.started()) << other.error();
  other.on("GET", "/there", ScriptedReply{302, "", "text/plain", {{"Location", server.url() + "/back"}}});
  server.on("GET", "/start", ScriptedReply{302, "", "text/plain", {{"Location", other.url() + "/there"}}});
  server.on("GET", "/back", {200, "home"});
  auto r = request("GET", server.url() + "/start");
  // X-Trace is there for contrast. It crosses to the other host, which shows that Authorization is
  // held back by name and not because all custom headers are dropped.
  r.headers = {{"Authorization", "Bearer secret"}, {"X-Trace", "t1"}};
  auto reply = perform(r);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->body, "home");
  auto there = other.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(there[0].hasHeader("Authorization"));
  EXPECT_EQ(there[0].header("X-Trace"), "t1");
  // Back on the first host (same scheme, host and port) they are sent again.
  auto back = server.requestsTo("GET", "/back");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].header("Authorization"), "Bearer secret");
}

// Where a redirect may take a request: one that sends something (a POST, a body, a DELETE)
// stays with its origin, scheme, host and port alike; a GET may go elsewhere, without the
// token. Each case looks at what the far server received.
TEST_F(CurlTransportTest, ARequestThatSendsSomethingIsNeverRedirectedToAnotherOrigin) {
  LoopbackServer otherHost(LoopbackServerOptions{"127.0.0.2"});
  // Same address as the fixture's server but another port, which already makes it another origin.
  LoopbackServer otherPort;
  ASSERT_TRUE(otherHost.started()) << otherHost.error();
  ASSERT_TRUE(otherPort.started()) << otherPort.error();
  struct Case {
    std::string method;
    int status;
    LoopbackServer* target;
    std::optional<std::string> body;
    bool followed;
  };
  // The refused rows cover redirects that would repeat the body and those that would turn into a
  // GET (302 and 303). The last two rows are the allowed ones: a POST within its origin, and a GET
  // leaving it.
  const std::vector<Case> cases = {
      {"POST", 307, &otherHost, "email=a&password=pw", false},
      {"POST", 308, &otherPort, "email=a&password=pw", false},
      {"POST", 302, &otherHost, "email=a&password=pw", false},
      {"POST", 303, &otherHost, "email=a&password=pw", false},
      {"PUT", 307, &otherHost, R"({"env_vars":{}})", false},
      {"DELETE", 307, &otherHost, std::nullopt, false},
      {"POST", 307, &server, "email=a&password=pw", true},
      {"GET", 302, &otherHost, std::nullopt, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The servers are shared by all cases, so the index gives each case paths of its own and its
    // requests can be picked out of the common logs.
    const std::string from = "/from-" + std::to_string(i), to = "/to-" + std::to_string(i);
    const std::string there = c.target->url() + to;
    SCOPED_TRACE(c.method + " " + std::to_string(c.status) + " to " + there);
    server.on(c.method, from, ScriptedReply{c.status, "", "text/plain", {{"Location", there}}});
    const std::string methodThere = c.status == 303 ? "GET" : c.method;
    // The far server would answer if it were asked. An empty log there therefore means that the
    // request was never sent, not that it was turned away.
    c.target->on(methodThere, to, {200, "arrived"});
    auto r = request(c.method, server.url() + from, c.body);
    r.headers = {{"Authorization", "Bearer secret"}};

    auto reply = perform(r);

    auto received = c.target->requestsTo(methodThere, to);
    if (!c.followed) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error().message,
                "refusing to re-send a " + c.method + " request to another origin: " + there);
      EXPECT_TRUE(received.empty());
      // After a 302, a followed POST would arrive as a GET and be missed by the lookup above, so
      // GET is checked as well.
      EXPECT_TRUE(c.target->requestsTo("GET", to).empty());
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->body, "arrived");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, c.body.value_or(""));
    // The GET that left the origin must arrive without the token, while the POST that stayed must
    // still have it.
    EXPECT_EQ(received[0].hasHeader("Authorization"), c.target == &server);
  }
}

TEST_F(CurlTransportTest, ARefusedConnectionReadsAsLibcurlSaysIt) {
  const int port = closedPort();
  auto reply = perform(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(reply.ok());
  // MatchesRegex has to match the whole text. The elapsed milliseconds are left open because they
  // vary from run to run.
  EXPECT_THAT(reply.error().message,
              MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port " + std::to_string(port) +
                           " after [0-9]+ ms: Couldn't connect to server"));
}

// A registry's 401 names where its token comes from: the challenge reaches the reply.
TEST_F(CurlTransportTest, AChallengeOfA401ReachesTheReply) {
  ScriptedReply refused{401, "{}"};
  refused.headers = {{"WWW-Authenticate", R"(Bearer realm="http://127.0.0.1/token",service="reg")"}};
  server.on("GET", "/v2/", refused);
  auto reply = perform(request("GET", server.url() + "/v2/"));
  // For the transport a 401 is a complete reply, not a failure. Turning statuses into errors is
  // the client's work, and a caller that needs the challenge can still read it here.
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(reply->wwwAuthenticate, R"(Bearer realm="http://127.0.0.1/token",service="reg")");
}

TEST_F(CurlTransportTest, AFiveMegabyteBodyArrivesWhole) {
  // 5 << 20 is 5,242,880 bytes, large enough to arrive in many pieces. The single 'y' at 12345
  // would reveal pieces put together in the wrong order, which a run of equal letters would hide.
  std::string big(5u << 20, 'x');
  big[12345] = 'y';
  server.on("GET", "/big", {200, big, "application/octet-stream"});
  auto reply = perform(request("GET", server.url() + "/big"));
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->contentType, "application/octet-stream");
  EXPECT_EQ(reply->body.size(), big.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both five-megabyte strings.
  EXPECT_TRUE(reply->body == big);
}

// The line break in the value would end the header and begin another. The request is refused as a
// whole, before anything is sent, rather than going out with the value altered.
TEST_F(CurlTransportTest, AHeaderThatWouldSplitTheRequestIsNeverSent) {
  auto r = request("GET", server.url() + "/x");
  r.headers = {{"X-Id", "1\r\nX-Injected: yes"}};
  auto reply = perform(r);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "invalid header field in request");
  EXPECT_EQ(server.requestCount(), 0u);
}

// Replies whose head arrived and whose body then failed: the reply, with what was read and
// the reason. Before the head, the same failures are errors of one line.
TEST(CurlTransportFailureTest, ABodyThatFailsIsAReplyWithAReadError) {
  struct Case {
    std::string name;
    std::vector<RawServer::Step> steps;
    std::string body;
    std::string readError;  // a regular expression
  };
  // "only this" is 9 bytes, so 91 of the promised 100 are missing. In the chunked case "hello" is
  // complete and the second chunk brings 2 of its 3 bytes, giving "hellowo". The stalled case
  // sends nothing more for 5 s, so the time limit ends it rather than a closed connection.
  const std::vector<Case> cases = {
      {"cut mid-body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}},
       "only this",
       "transfer closed with 91 bytes remaining to read"},
      {"chunks cut",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nwo"}},
       "hellowo",
       "transfer closed with outstanding read data remaining"},
      {"stalled body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, {"", 5s}},
       "only this",
       "Operation timed out after [0-9]+ milliseconds with 9 out of 100 bytes received"},
  };
  CurlTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.steps);
    ASSERT_TRUE(server.started());
    auto start = Clock::now();
    auto reply = transport.perform(request("GET", server.url(), {}, 400ms));
    // Two seconds is below the 5 s stall, so the stalled case can pass only if the 400 ms limit
    // ended it.
    EXPECT_LT(secondsSince(start), 2.0);
    // The result is a success although the body is incomplete, so a caller that needs the whole
    // body has to look at readError.
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, c.body);
    ASSERT_TRUE(reply->readError.has_value());
    EXPECT_THAT(*reply->readError, MatchesRegex(c.readError));
  }
}

TEST(CurlTransportFailureTest, FailuresBeforeTheReplyAreErrors) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // With no bytes the connection closes before any status line. The SSH greeting is no HTTP head,
  // so libcurl takes it for an HTTP/0.9 body and refuses it. 2,000,000,000 announced bytes exceed
  // 64 MiB, which is 67,108,864, although only three are ever sent.
  const std::vector<Case> cases = {
      {"empty reply", "", "Empty reply from server"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "Received HTTP/0.9 when not allowed"},
      // More than the tool keeps in memory, announced: refused before the body is read.
      {"announced too large", "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nxyz",
       "response body larger than 64 MiB"},
  };
  CurlTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server({{c.bytes}});
    ASSERT_TRUE(server.started());
    auto reply = transport.perform(request("GET", server.url()));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, c.error);
  }
}

// No head arrives here, so the timeout is an error. The stalled body above meets the same kind of
// limit after its head and is returned as a reply.
TEST(CurlTransportFailureTest, ASilentServerEndsAtTheTimeLimit) {
  auto silent = RawServer::silent();
  ASSERT_TRUE(silent->started());
  CurlTransport transport;
  auto start = Clock::now();
  auto reply = transport.perform(request("GET", silent->url(), {}, 300ms));
  double took = secondsSince(start);
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error().message,
              MatchesRegex("Operation timed out after [0-9]+ milliseconds with 0 bytes received"));
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 2.0);
}

// The receiver sees the final reply's head once (not an interim 100, not a redirect followed)
// and each piece of the body while the rest is still on its way.
TEST(CurlTransportStreamTest, PiecesReachTheReceiverAsTheyArrive) {
  LoopbackServer site;
  ASSERT_TRUE(site.started()) << site.error();
  // The steps are separated by pauses so that the body arrives in two parts. The chunk sizes count
  // the newline: "first" plus one is 6 and "second" plus one is 7; the chunk of size 0 ends the
  // body.
  RawServer server(
      {{"HTTP/1.1 100 Continue\r\n\r\n"},
       {"HTTP/1.1 200 OK\r\nContent-Type:  text/event-stream \r\nTransfer-Encoding: chunked\r\n\r\n"
        "6\r\nfirst\n\r\n",
        50ms},
       {"7\r\nsecond\n\r\n0\r\n\r\n", 600ms}});
  ASSERT_TRUE(server.started());
  // A GET: a POST is never redirected to another origin (another port is one).
  site.on("GET", "/go", ScriptedReply{307, "", "text/plain", {{"Location", server.url() + "/stream"}}});

  CurlTransport transport;
  RecordingReceiver receiver;
  auto outcome = transport.exchange(request("GET", site.url() + "/go"), receiver);
  const auto ended = Clock::now();
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  // Three heads come over the wire: the 307, the interim 100 and the 200. A receiver that saw the
  // first two would take a redirect for the answer.
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 200);
  // The header was sent with extra blanks on both sides; they have to be trimmed, or comparing the
  // type with a plain string would fail.
  EXPECT_EQ(receiver.heads[0].contentType, "text/event-stream");
  EXPECT_EQ(outcome->head.status, 200);
  EXPECT_FALSE(outcome->stopped);
  EXPECT_EQ(outcome->readError, std::nullopt);
  EXPECT_EQ(receiver.body(), "first\nsecond\n");
  // The first piece was handed over before the server sent the second, 600 ms later.
  ASSERT_GE(receiver.arrivals.size(), 2u);
  // If the transport collected the body and handed it over at the end, this gap would be close to
  // zero. The bound of 400 ms leaves slack under the 600 ms pause.
  EXPECT_GT(ended - receiver.arrivals.front(), 400ms);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_THAT(server.requests()[0], StartsWith("GET /stream HTTP/1.1\r\n"));
}

TEST(CurlTransportStreamTest, TheReceiverCanEndTheExchange) {
  CurlTransport transport;
  {
    SCOPED_TRACE("at the head");
    RawServer server({{"HTTP/1.1 402 Payment Required\r\nContent-Length: 5\r\n\r\nquota"}});
    ASSERT_TRUE(server.started());
    RecordingReceiver receiver;
    receiver.stopAtHead = true;
    auto outcome = transport.exchange(request("POST", server.url(), "q"), receiver);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    // Stopping is a normal outcome: the result is ok, stopped is set and readError stays empty, so
    // a caller can tell its own decision from a broken transfer.
    EXPECT_TRUE(outcome->stopped);
    EXPECT_EQ(outcome->head.status, 402);
    EXPECT_EQ(outcome->readError, std::nullopt);
    // The five bytes of "quota" may already have been received along with the head, but after a
    // refusal they must not be handed on.
    EXPECT_TRUE(receiver.pieces.empty());
  }
  {
    SCOPED_TRACE("in the body");
    // The announced 7 bytes are "part" and "one", and the last three come only after 2 s.
    RawServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npart"}, {"one", 2s}});
    ASSERT_TRUE(server.started());
    RecordingReceiver receiver;
    receiver.stopAfterPieces = 1;
    auto start = Clock::now();
    auto outcome = transport.exchange(request("GET", server.url()), receiver);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->stopped);
    EXPECT_EQ(outcome->readError, std::nullopt);
    EXPECT_EQ(receiver.body(), "part");
    // Less than the 2 s pause, so the transport returned on the receiver's word and did not wait
    // for the rest.
    EXPECT_LT(secondsSince(start), 1.5);
  }
}

// With drainAfterStop, what follows the receiver's stop is read and dropped: a body that ends
// soon leaves the connection for the next request; one that goes on is given up on.
TEST(CurlTransportStreamTest, AStoppedReplyThatEndsSoonKeepsItsConnection) {
  // The length of 35 covers all three lines of the stream: 14 bytes up to the blank line after
  // [DONE], 15 for the ignored event and 6 for the closing comment. It has to be exact, since it
  // tells the client where the reply ends on a connection that stays open.
  auto server = RawServer::keepingAlive(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 35\r\n\r\n"
      "data: [DONE]\n\ndata: ignored\n\n: end\n");
  ASSERT_TRUE(server->started());
  CurlTransport transport;
  for (int i = 0; i < 2; ++i) {
    RecordingReceiver receiver;
    receiver.stopAfterPieces = 1;
    auto r = request("POST", server->url() + "/ai", "q");
    // Reading may go on for at most 250 ms after the stop. An HTTP/1.1 connection can carry
    // another request only once the previous reply has been read to its end.
    r.drainAfterStop = 250ms;
    auto outcome = transport.exchange(r, receiver);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome->stopped);
    EXPECT_EQ(outcome->readError, std::nullopt);
    EXPECT_EQ(receiver.pieces.size(), 1u);
  }
  EXPECT_EQ(server->requests().size(), 2u);
  // Both rounds shared one connection, so the rest of the first reply was read off before the
  // second request went out.
  EXPECT_EQ(server->connectionsAccepted(), 1);

  // The counterpart: after "first" the server is silent for 8 s with 95 bytes still owed, far
  // longer than the drain allows.
  RawServer endless({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst"}, {"more", 8s}});
  ASSERT_TRUE(endless.started());
  RecordingReceiver receiver;
  receiver.stopAfterPieces = 1;
  auto r = request("GET", endless.url());
  r.drainAfterStop = 250ms;
  auto start = Clock::now();
  auto outcome = transport.exchange(r, receiver);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_TRUE(outcome->stopped);
  // Giving up on the drain is not reported as a read error, because the receiver already had what
  // it wanted.
  EXPECT_EQ(outcome->readError, std::nullopt);
  EXPECT_EQ(receiver.body(), "first");
  // Well under both the 8 s pause and the request's own limit of 5 s, so it was the drain limit
  // that ended the exchange.
  EXPECT_LT(secondsSince(start), 3.0);
}

// The transport keeps its connection: a second request to the same server goes over the first
// one's connection, and a request made while the kept handle is busy (here from inside a
// receiver) still gets through.
TEST(CurlTransportReuseTest, TwoRequestsThroughOneTransportUseOneConnection) {
  auto server = RawServer::keepingAlive("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_TRUE(server->started());
  CurlTransport transport;
  // The two requests use different paths, so it is the connection that is shared and not a stored
  // reply.
  for (int i = 0; i < 2; ++i) {
    auto reply = transport.perform(request("GET", server->url() + "/n" + std::to_string(i)));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->body, "ok");
  }
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(server->connectionsAccepted(), 1);

  // Another transport has connections of its own.
  CurlTransport other;
  // The count rises to 2, which also shows that the server does count new connections and that the
  // 1 above was no accident.
  ASSERT_TRUE(other.perform(request("GET", server->url() + "/other")).ok());
  EXPECT_EQ(server->connectionsAccepted(), 2);
}

TEST(CurlTransportReuseTest, ARequestWhileTheHandleIsBusyGetsAHandleOfItsOwn) {
  auto server = RawServer::keepingAlive("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ASSERT_TRUE(server->started());
  CurlTransport transport;
  // A receiver that sends a request of its own through the same transport while its exchange is
  // still running.
  class Nested : public RecordingReceiver {
   public:
    Nested(CurlTransport& t, std::string url) : transport_(t), url_(std::move(url)) {}
    bool onHead(const HttpHead& head) override {
      // This runs inside a libcurl callback, and libcurl does not let a handle start another
      // transfer from its own callback. The transport has to notice that the kept handle is in use
      // and take another one.
      inner = transport_.perform(request("GET", url_ + "/inner"));
      return RecordingReceiver::onHead(head);
    }
    // Stays empty until onHead has run, so the test can tell an inner request that failed from one
    // that was never made.
    std::optional<Result<HttpReply>> inner;

   private:
    CurlTransport& transport_;
    std::string url_;
  } receiver(transport, server->url());
  auto outcome = transport.exchange(request("GET", server->url() + "/outer"), receiver);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(receiver.body(), "hello");
  ASSERT_TRUE(receiver.inner.has_value());
  ASSERT_TRUE(receiver.inner->ok()) << receiver.inner->error().message;
  EXPECT_EQ((*receiver.inner)->body, "hello");
  EXPECT_EQ(server->requests().size(), 2u);
}

// Transports used in tests answer through deliverReply, so it has to call the receiver in the same
// order and honour its stop in the same way as the network one.
TEST(DeliverReplyTest, HandsAWholeReplyOverAsATransportWould) {
  RecordingReceiver receiver;
  // The reply carries a body together with a read error, so both have to come through. The length
  // reported in the head is worked out from the body: "partial" is 7 bytes.
  HttpReply reply{206, "partial", "cut", "text/plain"};
  auto outcome = deliverReply(reply, receiver);
  ASSERT_TRUE(outcome.ok());
  ASSERT_EQ(receiver.heads.size(), 1u);
  EXPECT_EQ(receiver.heads[0].status, 206);
  EXPECT_EQ(receiver.heads[0].contentType, "text/plain");
  EXPECT_EQ(receiver.heads[0].contentLength, 7u);
  EXPECT_EQ(receiver.body(), "partial");
  EXPECT_EQ(outcome->readError, "cut");

  RecordingReceiver refusing;
  refusing.stopAtHead = true;
  auto stopped = deliverReply(reply, refusing);
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped->stopped);
  EXPECT_TRUE(refusing.pieces.empty());

  // A failed result passes through with its text unchanged.
  auto failed = deliverReply(Error{"no route"}, receiver);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "no route");
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string, because the pointer from getenv may become invalid once
  // the variable is changed. The name is kept as a bare pointer, so it must outlive the object;
  // string literals do.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the earlier value, or removes the variable if there was none. The environment
  // belongs to the whole process, so without this a setting would leak into later tests.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable did not exist before, which is not the same as having been set to an
  // empty string.
  std::optional<std::string> old_;
};

TEST(TokenDestinationTest, PlainHttpCarriesTheTokenOnlyToThisMachine) {
  struct Case {
    std::string url;
    bool sent;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/user", true},
      {"http://127.255.3.9/api", true},
      {"http://localhost:3000/api", true},
      {"http://LocalHost/api", true},
      {"http://[::1]:8080/api", true},
      {"https://api.kest.invalid/api/user", true},
      {"https://203.0.113.9/api", true},
      {"http://api.kest.invalid/api/user", false},
      {"http://203.0.113.9:8080/api", false},
      {"http://10.0.0.1/api", false},
      {"http://128.0.0.1/api", false},
      // libcurl reads the short and hexadecimal spellings as 127.0.0.1, where it connects.
      {"http://127.1/api", true},
      {"http://0x7f000001/api", true},
      {"http://0x80000001/api", false},
      {"http://localhost.kest.invalid/api", false},
      {"http://[::ffff:127.0.0.1]/api", false},
      {"HTTP://API.KEST.INVALID/api", false},
  };
  for (const Case& c : cases) {
    Status checked = checkTokenDestination(c.url);
    EXPECT_EQ(checked.ok(), c.sent) << c.url;
  }
  // The refusal names the endpoint, without a query that could hold something secret.
  Status refused = checkTokenDestination("http://api.kest.invalid:8080/api/apps?search=web&token=t1#x");
  ASSERT_FALSE(refused.ok());
  // The port and path are kept so the user can recognise the endpoint, while
  // "?search=web&token=t1" and the fragment are cut off.
  EXPECT_EQ(refused.error().message,
            "refusing to send the API token over plain http to http://api.kest.invalid:8080/api/apps");
}

// The host behind the name is never reached: the name is left to the proxy, which would receive
// the request in the clear, and nothing at all goes to it.
TEST(CurlTransportCredentialTest, TheTokenIsNeverSentInClearToAnotherMachine) {
  RawServer proxy({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"}});
  ASSERT_TRUE(proxy.started());
  // libcurl reads this variable for http URLs. With a proxy set, the request can leave the machine
  // although the name itself does not resolve.
  ScopedEnv http("http_proxy", proxy.url());
  // Both spellings are cleared, because libcurl accepts either, and an exception inherited from
  // the developer's shell could bypass the proxy and make the test meaningless.
  ScopedEnv noProxy("no_proxy", std::nullopt);
  ScopedEnv upperNoProxy("NO_PROXY", std::nullopt);
  CurlTransport transport;
  // Header names are case-insensitive, so the check must recognise the token's header in lower
  // case too.
  for (const std::string header : {"Authorization", "authorization"}) {
    auto r = request("GET", "http://api.kest.invalid/api/user?x=1");
    r.headers = {{header, "Bearer secret"}};
    auto refused = transport.perform(r);
    ASSERT_FALSE(refused.ok()) << header;
    EXPECT_EQ(refused.error().message,
              "refusing to send the API token over plain http to http://api.kest.invalid/api/user");
  }
  EXPECT_TRUE(proxy.requests().empty());

  // Without the token the same request goes out, through the proxy: the refusal above is the
  // token's, not the address's.
  auto plain = transport.perform(request("GET", "http://api.kest.invalid/api/user?x=1"));
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is given the full URL in the request line, so this form proves that the request went
  // through it.
  EXPECT_THAT(proxy.requests()[0], StartsWith("GET http://api.kest.invalid/api/user?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(proxy.requests()[0], Not(HasSubstr("secret")));

  // On this machine plain http is fine, by address or by name.
  LoopbackServer local;
  ASSERT_TRUE(local.started()) << local.error();
  local.on("GET", "/api/user", {200, "{}"});
  for (const std::string& base : {local.url(), "http://localhost:" + std::to_string(local.port())}) {
    auto r = request("GET", base + "/api/user");
    r.headers = {{"Authorization", "Bearer secret"}};
    auto reply = transport.perform(r);
    ASSERT_TRUE(reply.ok()) << base << ": " << reply.error().message;
  }
  // http_proxy is still set here, yet both requests are in the local server's own log: they went
  // straight to this machine and not through the proxy.
  auto seen = local.requestsTo("GET", "/api/user");
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) EXPECT_EQ(request.header("Authorization"), "Bearer secret");
}

// A self-signed certificate for 127.0.0.1 in a temporary directory, with a hashed copy.
class TlsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    // Holds just a copy of the certificate, away from the private key, so the directory can serve
    // as a certificate store. Rehashing adds the hash-named links by which OpenSSL looks a
    // certificate up.
    fs::create_directory(dir_ / "hashed");
    int status = 0;
    std::string out =
        runCommand("cd '" + dir_.string() +
                       "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                       " -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1"
                       " -addext subjectAltName=IP:127.0.0.1 2>&1"
                       " && cp cert.pem hashed/ && openssl rehash hashed 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    // The server needs the certificate files when it is built. It is therefore held in an optional
    // and created here, after they have been written.
    server_.emplace(testing::LoopbackServerOptions{"127.0.0.1", cert(), (dir_ / "key.pem").string()});
    ASSERT_TRUE(server_->started()) << server_->error();
    server_->on("GET", "/user", {200, R"({"data":{"email":"tls@kest.vn"}})"});
  }
  // Stops the server while the directory with its key and certificate still exists.
  void TearDown() override { server_.reset(); }

  std::string cert() const { return (dir_ / "cert.pem").string(); }
  std::string hashedDir() const { return (dir_ / "hashed").string(); }
  // Tests set their ScopedEnv variables before calling this, so the certificate settings are in
  // place when the request is made.
  Result<APIResponse> get() { return Client(server_->url(), "t", 5s).get("/user"); }

  testing::TempDir scratch_;
  fs::path dir_;
  std::optional<testing::LoopbackServer> server_;
};

TEST_F(TlsServerTest, AnUnknownCertificateIsRefused) {
  // Both variables are cleared, so the system's own certificates are used, and the self-signed one
  // made for this test is not among them.
  ScopedEnv file("SSL_CERT_FILE", std::nullopt);
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  auto result = get();
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().message, StartsWith("request failed: "));
  EXPECT_THAT(result.error().message, HasSubstr("certificate"));
  // The TLS handshake fails first, so no HTTP request, and with it no token, reaches the server.
  EXPECT_EQ(server_->requestCount(), 0u);
}

TEST_F(TlsServerTest, SslCertFileNamesTheTrustedCertificates) {
  ScopedEnv file("SSL_CERT_FILE", cert());
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  auto result = get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->decodeData(DataShape::Object).value()["email"], "tls@kest.vn");
}

TEST_F(TlsServerTest, SslCertDirNamesAHashedDirectory) {
  ScopedEnv file("SSL_CERT_FILE", std::nullopt);
  // Only the directory is named this time, so success depends on the hash links made in SetUp.
  ScopedEnv dir("SSL_CERT_DIR", hashedDir());
  auto result = get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(server_->requestCount(), 1u);
}

// The login that was sent in clear: an https service answering 307 with an http Location. No
// step from https down to http is taken, whatever the method; the plain server is not even
// connected to.
TEST_F(TlsServerTest, RedirectsFromHttpsNeverGoToHttp) {
  // The https server has to be accepted first; otherwise the requests would fail on its
  // certificate and the redirect would never be examined.
  ScopedEnv file("SSL_CERT_FILE", cert());
  ScopedEnv dir("SSL_CERT_DIR", std::nullopt);
  RawServer plain({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  ASSERT_TRUE(plain.started());
  struct Case {
    std::string method;
    int status;
    std::optional<std::string> body;
  };
  // Includes plain GETs without a body or a token. Between http servers such a request may go to
  // another origin, but the step down from https is refused even then.
  const Case cases[] = {
      {"POST", 307, R"({"email":"me@x.vn","password":"secret"})"},
      {"POST", 302, R"({"email":"me@x.vn","password":"secret"})"},
      {"GET", 301, std::nullopt},
      {"GET", 308, std::nullopt},
  };
  CurlTransport transport;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    const std::string there = plain.url() + "/api/login";
    // The Location carries a query that the expected error below leaves out, as it could hold
    // something secret.
    server_->on(c.method, "/api/login",
                ScriptedReply{c.status, "", "text/plain", {{"Location", there + "?next=1"}}});
    auto r = request(c.method, server_->url() + "/api/login", c.body);
    auto reply = transport.perform(r);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, "refusing a redirect from https to http: " + there);
  }
  // Counts connections rather than requests, which is the stricter check: one opened and closed
  // without sending anything would show up here too.
  EXPECT_EQ(plain.connectionsAccepted(), 0);

  // https to https on the same origin is followed.
  server_->on("GET", "/moved",
              ScriptedReply{302, "", "text/plain", {{"Location", server_->url() + "/user"}}});
  // Uses the transport that has just refused four redirects, so this also shows that a refusal
  // leaves it usable.
  auto moved = transport.perform(request("GET", server_->url() + "/moved"));
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  EXPECT_EQ(moved->status, 200);
}

}  // namespace
}  // namespace kest
