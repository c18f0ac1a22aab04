// The socket HTTP/1.1 transport against raw and scripted loopback servers: framing, the bytes
// of a request, redirects, failures and the deadline. Behaviour both transports share is run
// through libcurl too, so the two cannot drift apart.
#include "api/plain_http_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/curl_transport.h"
#include "loopback_server.h"
#include "raw_server.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::LoopbackServerOptions;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::RawServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Loopback servers check what PlainHttpTransport puts on the wire and which of three results it
// gives: a reply, a reply with a readError, or an Error. A test scripts a server, makes sure it
// started, builds a call with request() and performs it. RawServer plays given bytes with pauses,
// for framing and failures, while LoopbackServer answers by method and path, for redirects.
// Handoffs takes the place of the transport that continues a redirect to another scheme and
// records what it was given. The parameterised tests near the end run the same expectations
// through CurlTransport.
HttpRequest request(const std::string& method, const std::string& url, std::optional<std::string> body = {},
                    std::chrono::milliseconds timeout = 5s) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.body = std::move(body);
  r.timeout = timeout;
  return r;
}

// What the plain transport hands on, and the reply it then gives.
struct Handoffs {
  // Holds a copy of the request, so a test can still inspect it after perform has returned.
  struct Call {
    HttpRequest request;
    long redirectsLeft;
  };
  std::vector<Call> calls;
  // The callback captures this, so the Handoffs object must outlive the transports it makes. Each
  // call builds a new transport, but they all append to the same calls list. No server script here
  // answers 299, so a reply with that status can only have come through the callback.
  PlainHttpTransport transport() {
    return PlainHttpTransport([this](const HttpRequest& r, long left) -> Result<HttpReply> {
      calls.push_back({r, left});
      return HttpReply{299, "handed on", std::nullopt};
    });
  }
};

// A loopback port nothing listens on.
int closedPort() {
  // The address is zeroed, so bind gets port 0 and the kernel picks a free port, which getsockname
  // then reads back. The socket never listens and is closed before the return, so a connection to
  // that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The steady clock keeps the measured time right even if the system time is changed during a test.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PlainHttpTransportTest, RepliesAreFramedWithoutWaitingForTheConnectionToClose) {
  struct Case {
    std::string name;
    std::string method;
    std::vector<RawServer::Step> steps;
    long status;
    std::string body;
  };
  // Every reply but the one read until close is followed by a long pause before the server
  // closes: the transport must end by the framing, not by the close.
  const RawServer::Step linger{"", 3s};
  // In the first case the length 5 ends the body at "hello" and EXTRA is left out. In the chunked
  // case the size 4 covers "Wi" and "ki" from two writes, and 5 covers "pe" and "dia", giving the
  // nine letters of "Wikipedia"; the chunk extension and the trailer do not reach the body. The
  // interim 100 is skipped in favour of the 201 after it. HEAD and 204 end at the blank line, even
  // though the HEAD reply announces 1000 bytes.
  const std::vector<Case> cases = {
      {"content length",
       "GET",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"}, linger},
       200,
       "hello"},
      {"chunked across writes",
       "GET",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;ext=1\r\nWi"},
        {"ki\r\n5\r\npe", 50ms},
        {"dia\r\n0\r\nX-Trailer: yes\r\n", 50ms},
        {"\r\n", 50ms},
        linger},
       200,
       "Wikipedia"},
      {"interim 100 Continue",
       "POST",
       {{"HTTP/1.1 100 Continue\r\n\r\n"},
        {"HTTP/1.1 201 Created\r\nContent-Length: 7\r\n\r\ncreated", 50ms},
        linger},
       201,
       "created"},
      {"HEAD", "HEAD", {{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"}, linger}, 200, ""},
      {"204", "DELETE", {{"HTTP/1.1 204 No Content\r\n\r\n"}, linger}, 204, ""},
      {"until close",
       "GET",
       {{"HTTP/1.0 200 OK\r\n\r\npart one"}, {", part two", 100ms}},
       200,
       "part one, part two"},
  };
  Handoffs handoffs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.steps);
    ASSERT_TRUE(server.started());
    auto start = std::chrono::steady_clock::now();
    auto reply = handoffs.transport().perform(request(c.method, server.url() + "/x"));
    // A transport that waited for the close would need at least the 3 s of the linger step, so 2 s
    // tells the two apart with room for a slow machine.
    EXPECT_LT(secondsSince(start), 2.0);
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
    EXPECT_EQ(reply->readError, std::nullopt);
  }
  // Without a redirect the callback must stay unused.
  EXPECT_TRUE(handoffs.calls.empty());
}

TEST(PlainHttpTransportTest, SendsTheRequestLikeLibcurl) {
  // The one script serves both connections below; each request asks for its connection to be
  // closed.
  RawServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  ASSERT_TRUE(server.started());
  Handoffs handoffs;
  // The path's space is sent as %20, the query keeps its order, and the fragment is not sent at
  // all.
  auto post = request("POST", server.url() + "/apps/my app?b=2&a=1#frag", R"({"k":"v"})");
  // X-Empty is left out because its value is empty, and the caller's 999 gives way to the real
  // length, 9 bytes for {"k":"v"}. The other fields keep the order given here.
  post.headers = {{"Accept", "application/json"},
                  {"Content-Type", "application/json"},
                  {"X-Empty", ""},
                  {"Content-Length", "999"},
                  {"Authorization", "Bearer tok"}};
  ASSERT_TRUE(handoffs.transport().perform(post).ok());
  auto get = request("GET", server.url());
  get.headers = {{"User-Agent", "kest-test"}};
  ASSERT_TRUE(handoffs.transport().perform(get).ok());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  EXPECT_EQ(seen[0],
            "POST /apps/my%20app?b=2&a=1 HTTP/1.1\r\n" + host +
                "Accept: application/json\r\nContent-Type: application/json\r\nAuthorization: Bearer tok\r\n"
                "Content-Length: 9\r\nConnection: close\r\n\r\n{\"k\":\"v\"}");
  EXPECT_EQ(seen[1], "GET / HTTP/1.1\r\n" + host +
                         "Accept: */*\r\nUser-Agent: kest-test\r\nConnection: close\r\n\r\n");
}

TEST(PlainHttpTransportTest, AHeaderThatWouldSplitTheRequestIsNeverSent) {
  RawServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
  ASSERT_TRUE(server.started());
  Handoffs handoffs;
  auto r = request("GET", server.url());
  // The line break inside the value would start a second header line on the wire. The whole
  // request is refused before any bytes go out, rather than sent with that field dropped.
  r.headers = {{"X-Id", "1\r\nX-Injected: yes"}};
  auto reply = handoffs.transport().perform(r);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "invalid header field in request");
  EXPECT_TRUE(server.requests().empty());
}

TEST(PlainHttpTransportTest, FailuresBeforeTheReplyAreErrorsOfOneLine) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // None of these gives a complete, valid head, so there is no status to report and the result is
  // an Error. The second case ends after a header line but lacks the blank line that closes the
  // head. The third has its words swapped, so no number stands where the status belongs. The last
  // passes the 65536-byte limit with its 100000 bytes of padding.
  const std::vector<Case> cases = {
      {"empty reply", "", "Empty reply from server"},
      {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n",
       "connection closed before the end of the response headers"},
      {"malformed status line", "HTTP/1.1 OK 200\r\n\r\n", "malformed status line in response"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "malformed status line in response"},
      {"oversized head", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(100000, 'p') + "\r\n\r\n",
       "response headers larger than 65536 bytes"},
  };
  Handoffs handoffs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server({{c.bytes}});
    ASSERT_TRUE(server.started());
    auto reply = handoffs.transport().perform(request("GET", server.url()));
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message, c.error);
  }
}

// Replies whose head arrived and whose body then failed: the reply, with what was read and
// the reason, as libcurl's transport gives it.
TEST(PlainHttpTransportTest, ABodyThatFailsIsAReplyWithAReadError) {
  struct Case {
    std::string name;
    std::vector<RawServer::Step> steps;
    std::string body;
    std::string readError;  // a regular expression
  };
  // The messages can be worked out from the scripts. "only this" is 9 bytes, so 91 of 100 are
  // missing. In the second case the chunk of 3 delivers just "wo", which is kept after "hello". In
  // the third "xyz" is no hexadecimal size, so the body stops at the chunk before it. The last
  // server stays open for 5 s, well past the deadline set below.
  const std::vector<Case> cases = {
      {"cut mid-body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}},
       "only this",
       "transfer closed with 91 bytes remaining to read"},
      {"chunks cut",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nwo"}},
       "hellowo",
       "transfer closed with outstanding read data remaining"},
      {"bad chunk",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nxyz\r\n"}},
       "hello",
       "Illegal or missing hexadecimal sequence in chunked-encoding"},
      {"stalled body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, {"", 5s}},
       "only this",
       "Operation timed out after [0-9]+ milliseconds with 9 out of 100 bytes received"},
  };
  Handoffs handoffs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.steps);
    ASSERT_TRUE(server.started());
    auto start = std::chrono::steady_clock::now();
    // The 400 ms matter to the stalled case; the others fail earlier, by the close or by the bad
    // chunk size.
    auto reply = handoffs.transport().perform(request("GET", server.url(), {}, 400ms));
    EXPECT_LT(secondsSince(start), 2.0);
    // A broken body still counts as ok(), so a caller who needs the whole body must look at
    // readError as well.
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, c.body);
    ASSERT_TRUE(reply->readError.has_value());
    EXPECT_THAT(*reply->readError, MatchesRegex(c.readError));
  }
}

TEST(PlainHttpTransportTest, ASilentServerEndsAtTheDeadline) {
  auto silent = RawServer::silent();
  ASSERT_TRUE(silent->started());
  Handoffs handoffs;
  auto start = std::chrono::steady_clock::now();
  // No head arrives before the deadline, so this timeout is an Error, unlike the stalled body
  // above, which comes back as a reply.
  auto reply = handoffs.transport().perform(request("GET", silent->url(), {}, 300ms));
  double took = secondsSince(start);
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error().message,
              MatchesRegex("Operation timed out after [0-9]+ milliseconds with 0 bytes received"));
  // The lower bound catches a transport that gives up early; it sits slightly under 300 ms to
  // allow for rounding.
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 2.0);
}

TEST(PlainHttpTransportTest, IPv6Loopback) {
  LoopbackServer server(LoopbackServerOptions{"::1"});
  if (!server.started()) GTEST_SKIP() << "no IPv6 loopback: " << server.error();
  server.on("GET", "/six", {200, "over six"});
  Handoffs handoffs;
  // The brackets keep the address's colons apart from the one before the port. They stay in the
  // Host header, but the connection error below names the bare address.
  const std::string url = "http://[::1]:" + std::to_string(server.port()) + "/six";
  auto reply = handoffs.transport().perform(request("GET", url));
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->body, "over six");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), "[::1]:" + std::to_string(server.port()));

  const std::string closed = "http://[::1]:" + std::to_string(closedPort()) + "/";
  auto refused = handoffs.transport().perform(request("GET", closed));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, StartsWith("Failed to connect to ::1 port "));
}

TEST(PlainHttpTransportTest, RedirectsToAnotherSchemeAreHandedOnWithoutCredentials) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  // The POST goes from /a to /b unchanged, then the 303 points to https, which the plain transport
  // does not speak, so that hop goes to the callback.
  server.on("POST", "/a", ScriptedReply{307, "", "text/plain", {{"Location", "/b"}}});
  server.on("POST", "/b",
            ScriptedReply{303, "", "text/plain", {{"Location", "https://api.example.test/c?d=1"}}});
  Handoffs handoffs;
  auto post = request("POST", server.url() + "/a", "payload", 5s);
  post.headers = {{"Authorization", "Bearer tok"}, {"Cookie", "s=1"}, {"Accept", "application/json"}};
  auto reply = handoffs.transport().perform(post);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->status, 299);
  EXPECT_EQ(reply->body, "handed on");
  ASSERT_EQ(handoffs.calls.size(), 1u);
  const auto& call = handoffs.calls[0];
  // Ten redirects are allowed in all, and the two followed so far leave 8, so the limit holds
  // across both transports.
  EXPECT_EQ(call.redirectsLeft, 8);
  EXPECT_EQ(call.request.url, "https://api.example.test/c?d=1");
  // The 303 has been applied before the handoff: the POST is already a GET without a body, and the
  // next transport has no redirect rule left to work out for this hop.
  EXPECT_EQ(call.request.method, "GET");
  EXPECT_FALSE(call.request.body.has_value());
  EXPECT_EQ(call.request.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}}));
  // The handed-on request gets what remains of the original 5 s, not a new full timeout.
  EXPECT_GT(call.request.timeout, 0ms);
  EXPECT_LE(call.request.timeout, 5s);
  // The 307 kept the method, the body and the credentials on the same host.
  auto atB = server.requestsTo("POST", "/b");
  ASSERT_EQ(atB.size(), 1u);
  EXPECT_EQ(atB[0].body, "payload");
  EXPECT_EQ(atB[0].header("Authorization"), "Bearer tok");
}

// The transports under test by name: the plain one, and libcurl's for the behaviour they share.
std::shared_ptr<HttpTransport> makeTransport(const std::string& name) {
  if (name == "curl") return std::make_shared<CurlTransport>();
  // The shared tests stay on plain http, so a handoff here is a mistake and shows up as a failed
  // reply.
  return std::make_shared<PlainHttpTransport>(
      [](const HttpRequest&, long) -> Result<HttpReply> { return Error{"unexpected handoff"}; });
}

class BothTransportsTest : public ::testing::TestWithParam<std::string> {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a server
  // that is not there.
  void SetUp() override { ASSERT_TRUE(server.started()) << server.error(); }
  // Each call makes a new transport, so no open connection or other state carries over from one
  // request to the next.
  Result<HttpReply> perform(const HttpRequest& r) { return makeTransport(GetParam())->perform(r); }
  LoopbackServer server;
};

INSTANTIATE_TEST_SUITE_P(Transports, BothTransportsTest, ::testing::Values("plain", "curl"));

TEST_P(BothTransportsTest, RedirectsChangeTheMethodAsLibcurlDoes) {
  struct Case {
    std::string method;
    int status;
    std::string methodAfter;
    bool bodyKept;
  };
  // 301, 302 and 303 turn a POST into a GET and drop its body, while 307 and 308 repeat the method
  // and the body as they were.
  const std::vector<Case> cases = {
      {"POST", 301, "GET", false}, {"POST", 302, "GET", false}, {"POST", 303, "GET", false},
      {"POST", 307, "POST", true}, {"POST", 308, "POST", true}, {"PUT", 307, "PUT", true},
      {"GET", 303, "GET", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    // A server for each case keeps the count of requests to /to at exactly one, whatever earlier
    // cases sent.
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

TEST_P(BothTransportsTest, RelativeLocationsAreResolved) {
  // Each Location is resolved against the address that sent it. From /dir/start, "next?x=1" gives
  // /dir/next with the query x=1. From there "../top/./end" climbs out of /dir, drops the single
  // dot and gives /top/end.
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

TEST_P(BothTransportsTest, ARedirectLoopEndsAfterTenRedirects) {
  server.on("GET", "/loop", ScriptedReply{302, "", "text/plain", {{"Location", "/loop"}}});
  auto reply = perform(request("GET", server.url() + "/loop"));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().message, "Maximum (10) redirects followed");
  // The first request and ten followed redirects make 11. The eleventh 302 is not followed, and
  // the caller gets an Error instead of that reply.
  EXPECT_EQ(server.requestCount(), 11u);
}

TEST_P(BothTransportsTest, CredentialsStayWithTheFirstHost) {
  // A second loopback address counts as another host while staying on this machine.
  LoopbackServer other(LoopbackServerOptions{"127.0.0.2"});
  ASSERT_TRUE(other.started()) << other.error();
  other.on("GET", "/there", ScriptedReply{302, "", "text/plain", {{"Location", server.url() + "/back"}}});
  server.on("GET", "/start", ScriptedReply{302, "", "text/plain", {{"Location", other.url() + "/there"}}});
  server.on("GET", "/back", {200, "home"});
  auto r = request("GET", server.url() + "/start");
  r.headers = {{"Authorization", "Bearer secret"}, {"X-Trace", "t1"}};
  auto reply = perform(r);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->body, "home");
  auto there = other.requests();
  ASSERT_EQ(there.size(), 1u);
  // Authorization is held back from the other host, but an ordinary header such as X-Trace travels
  // along. The transport must keep the withheld value rather than erase it, because the hop to
  // /back needs it again.
  EXPECT_FALSE(there[0].hasHeader("Authorization"));
  EXPECT_EQ(there[0].header("X-Trace"), "t1");
  // Back on the first host (same scheme, host and port) they are sent again.
  auto back = server.requestsTo("GET", "/back");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].header("Authorization"), "Bearer secret");
}

TEST_P(BothTransportsTest, ARefusedConnectionReadsAsLibcurlSaysIt) {
  const int port = closedPort();
  auto reply = perform(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(reply.ok());
  // The dots are escaped so that they match only dots, and the elapsed time is left open because
  // it differs from run to run.
  EXPECT_THAT(reply.error().message,
              MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port " + std::to_string(port) +
                           " after [0-9]+ ms: Couldn't connect to server"));
}

TEST_P(BothTransportsTest, AFiveMegabyteBodyArrivesWhole) {
  // 5u << 20 is 5,242,880 bytes, far more than one read is likely to return. The single 'y' gives
  // the body a landmark, so pieces joined in the wrong order can be noticed even when the size is
  // right.
  std::string big(5u << 20, 'x');
  big[12345] = 'y';
  server.on("GET", "/big", {200, big, "application/octet-stream"});
  auto reply = perform(request("GET", server.url() + "/big"));
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->body.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both five-megabyte strings, as
  // EXPECT_EQ would try to do.
  EXPECT_TRUE(reply->body == big);
}

}  // namespace
}  // namespace kest
