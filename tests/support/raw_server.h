// A loopback TCP server that answers with raw bytes, for replies no HTTP library would send:
// a body cut short, an event stream broken off mid-event, a connection that never answers.
//
//   RawServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}});
//   ... point the tool at server.url() ...   // the connection is closed after the bytes
//
// Each connection's request (head and Content-Length body) is read and recorded, then the
// steps are sent in order, each after its pause, and the connection is closed. Pauses are cut
// short when the server stops. RawServer::silent() listens but never accepts: a client's
// connection completes in the kernel's backlog and its request is never answered.
// RawServer::keepingAlive(reply) answers every request with the same bytes (which must frame
// themselves, e.g. with Content-Length) and keeps each connection open until the client
// closes it; connectionsAccepted() tells whether a client reused its connection.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kest::testing {

class RawServer {
 public:
  struct Step {
    std::string bytes;
    std::chrono::milliseconds pauseBefore{0};
  };

  explicit RawServer(std::vector<Step> reply);
  static std::unique_ptr<RawServer> silent();
  static std::unique_ptr<RawServer> keepingAlive(std::string reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  bool started() const;
  int port() const;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Requests read so far (head and body as received), in order.
  std::vector<std::string> requests() const;
  // Connections accepted so far.
  int connectionsAccepted() const;

 private:
  RawServer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that nothing listens on (bound, read back and closed), for refused connections.
int closedPort();

}  // namespace kest::testing
