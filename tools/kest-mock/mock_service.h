// The emulated service: one state, the routing table and the token check. `handle` is safe to
// call from several threads (one lock around each request) and does no network I/O, so tests
// call it directly and mock_server.cpp puts it behind HTTP.
#pragma once
#include <functional>
#include <mutex>

#include "mock_options.h"
#include "mock_request.h"
#include "mock_state.h"

namespace kest::mock {

class MockService {
 public:
  using Clock = std::function<TimePoint()>;

  explicit MockService(
      MockOptions options, Clock clock = [] { return std::chrono::system_clock::now(); });
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  MockReply handle(const MockRequest& request);
  const MockOptions& options() const { return options_; }

 private:
  MockReply dispatch(const MockRequest& request);

  const MockOptions options_;
  Clock clock_;
  std::mutex mutex_;
  State state_;
};

// Every route lives under this prefix: the client's api_endpoint is http://127.0.0.1:PORT/api.
inline constexpr const char* kApiPrefix = "/api";

}  // namespace kest::mock
