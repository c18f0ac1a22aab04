// One request to the emulator and its reply, independent of the HTTP library, so the
// handler can be driven in-process.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kest::mock {

struct MockRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // percent-decoded, without the query, e.g. "/api/container-apps"
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;

  // First value of a header (name without regard to case) or of a query key; empty when absent.
  std::string header(const std::string& name) const;
  bool hasQuery(const std::string& key) const;
  std::string queryValue(const std::string& key) const;
};

struct MockReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  // When not empty the reply is an event stream: these pieces are sent one after another
  // (with a pause between them) and `body` is unused.
  std::vector<std::string> streamChunks;
  // Set: called with the reply once the service's lock is released, to finish it (work on a
  // container engine that must not hold up other requests).
  std::function<void(MockReply&)> finish;

  // The whole body as a client receives it (the chunks joined for a stream).
  std::string fullBody() const;
};

}  // namespace kest::mock
