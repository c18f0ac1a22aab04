// The emulated service behind HTTP on 127.0.0.1 (cpp-httplib's thread pool): converts each
// request for MockService::handle, streams event-stream replies piece by piece, and logs one
// line per request ("GET /api/user 200"; never a header, so never the token).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "mock_service.h"

namespace kest::mock {

class MockServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  // `chunkPauseMs` separates the pieces of a streamed reply.
  MockServer(MockService& service, int chunkPauseMs, LogSink log = {});
  ~MockServer();
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free one) and returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); returns false when the server ended for another reason.
  bool serve();
  // Ends serve() (from any thread, also before serve() has started) and cuts streams short.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kest::mock
