// An HTTP proxy on 127.0.0.1 that answers every CONNECT by tunnelling to one loopback port,
// whatever host the CONNECT names. With https_proxy pointing at it, a program that calls a
// built-in https address (the default API endpoint) reaches a TLS LoopbackServer instead,
// and nothing leaves the machine: through a proxy the client never resolves the name itself.
//
//   LoopbackServer api(LoopbackServerOptions{"127.0.0.1", cert, key});  // cert for the host
//   ConnectProxy proxy(api.port());
//   env["https_proxy"] = proxy.url();
//   env["SSL_CERT_FILE"] = cert;
//   ... run the program ...
//   EXPECT_EQ(proxy.requestLines().at(0), "CONNECT api.example:443 HTTP/1.1");
//
// With target port 0 each CONNECT is tunnelled to the port it names on 127.0.0.1 (several
// servers behind one proxy). Other methods get "405 Method Not Allowed". Runs in its own threads from
// construction; the destructor stops them (every wait is bounded).
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace kest::testing {

class ConnectProxy {
 public:
  explicit ConnectProxy(int targetPort);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  bool started() const;
  int port() const;
  // "http://127.0.0.1:<port>"
  std::string url() const;
  // The first line of every request received, in order.
  std::vector<std::string> requestLines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kest::testing
