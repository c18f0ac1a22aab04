// The built kest-mock on a free loopback port, for journeys of the real binary against the
// local emulator. Stopped (SIGTERM, then reaped) when the object goes away.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kest::testing {

class RunningMock {
 public:
  // Extra arguments are passed to kest-mock after "--port 0".
  explicit RunningMock(std::vector<std::string> extraArgs = {"--deploy-delay-ms", "500"});
  ~RunningMock();
  RunningMock(const RunningMock&) = delete;
  RunningMock& operator=(const RunningMock&) = delete;

  // "http://127.0.0.1:PORT", or empty when the emulator did not start.
  const std::string& url() const { return url_; }
  // The configuration text that points the tool at this emulator.
  // Ends the emulator at once with `signal` (SIGKILL: as a crash, no goodbye to any client).
  void kill(int signal);

  std::string configJson() const { return R"({"api_endpoint":")" + url_ + R"(/api"})"; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

}  // namespace kest::testing
