// A scripted HTTP server on a loopback address, for tests that talk to "the service".
//
//   kest::testing::LoopbackServer server;                      // 127.0.0.1, a free port
//   server.on("GET", "/user", {200, R"({"data":{"email":"a@b.c"}})"});
//   Client client(server.url(), "tok");                         // "http://127.0.0.1:<port>"
//   ... run the code under test ...
//   EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer tok");
//
// Replies are scripted per method and path (the path without its query, percent-decoded):
// a fixed reply, a sequence of replies (the last one repeats), or a function of the request.
// A request nothing is scripted for gets 404 with an envelope body naming it, and is recorded
// like every other request. The server runs in its own threads from construction and is
// stopped by the destructor; every delay is bounded and cut short when the server stops.
// Each connection serves one request (no keep-alive), so stopping never waits on an idle
// client connection.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kest::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // the request-target as sent: path and query text
  std::string path;    // the path without the query, percent-decoded
  std::string query;   // the raw query text after '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;

  // The first value of a header (name matched without regard to case); empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers, e.g. Location
  // Waits this long before answering (capped at LoopbackServer::kMaxDelay).
  std::chrono::milliseconds delay{0};
  // When set: sends the status, the headers and the first half of the body, then waits this
  // long (capped likewise) before the rest.
  std::chrono::milliseconds bodyStall{0};
};

struct LoopbackServerOptions {
  // Any loopback address; a second server on "127.0.0.2" is "another host".
  std::string host = "127.0.0.1";
  // PEM files; both set -> the server speaks TLS (url() starts with "https://").
  std::string certFile;
  std::string keyFile;
};

class LoopbackServer {
 public:
  static constexpr std::chrono::milliseconds kMaxDelay{10000};
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  LoopbackServer();
  explicit LoopbackServer(LoopbackServerOptions options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // False when the server could not bind or start (then error() says why).
  bool started() const;
  std::string error() const;

  int port() const;
  const std::string& host() const;
  // "http://<host>:<port>" (or https), without a trailing slash.
  std::string url() const;

  // Scripts the reply to a method ("GET", "POST", ...) and path; a later call for the same
  // method and path replaces the earlier one.
  void on(const std::string& method, const std::string& path, ScriptedReply reply);
  void onSequence(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies);
  void on(const std::string& method, const std::string& path, Handler handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // Requests for a method and path only.
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kest::testing
