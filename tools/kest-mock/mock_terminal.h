// The emulator's terminal endpoint: a second loopback listener (cpp-httplib cannot upgrade a
// connection to WebSocket) that serves the sessions POST .../terminal hands out. Each session
// is a real shell under a pseudo-terminal (or one `sh -c` command on pipes), as the app's
// runtime launches it: on this machine in the app's working directory with the app's
// environment, or `docker exec` in the app's container; it runs on the listener's own thread.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "mock_service.h"

namespace kest::mock {

class TerminalServer {
 public:
  using LogSink = std::function<void(const std::string& line)>;

  explicit TerminalServer(LogSink log = {});
  ~TerminalServer();
  TerminalServer(const TerminalServer&) = delete;
  TerminalServer& operator=(const TerminalServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free one); with a certificate and key (PEM files) the
  // endpoint speaks TLS. Returns the bound port.
  Result<int> bind(int port, const std::string& certFile = {}, const std::string& keyFile = {});
  // "ws://HOST:PORT" or "wss://…", once bound; HOST is how clients are to name the listener.
  std::string address(const std::string& host = "127.0.0.1") const;
  // Serves on a thread of its own until stop().
  void start(MockService& service);
  // Ends every session (the shells are killed and reaped) and the listener; bounded.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kest::mock
