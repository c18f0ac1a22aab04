// A loopback HTTPS server for the API-call benchmarks: answers every GET with the same body
// (the apps reply recorded from kest-mock), so the tool and curl fetch identical bytes. Keeps
// connections open (up to 1000 requests each, 60 s idle), so a client that reuses its
// connection can, and sends without delay (TCP_NODELAY). With LOG-FILE, appends one line per
// request: the client's port (one port, one connection) and the arrival time in nanoseconds
// of the monotonic clock. Prints "listening on https://127.0.0.1:PORT" once it accepts
// connections; SIGTERM ends it.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: kest-bench-tls-server CERT KEY BODY-FILE [LOG-FILE]\n");
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  const std::string reply = body.str();

  std::FILE* log = nullptr;
  if (argc == 5) {
    log = std::fopen(argv[4], "a");
    if (log == nullptr) {
      std::fprintf(stderr, "kest-bench-tls-server: cannot open %s\n", argv[4]);
      return 1;
    }
  }
  std::mutex logMutex;

  httplib::SSLServer server(argv[1], argv[2]);
  if (!server.is_valid()) {
    std::fprintf(stderr, "kest-bench-tls-server: cannot load %s / %s\n", argv[1], argv[2]);
    return 1;
  }
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(60);
  // Without it, the reply's second write (cpp-httplib writes the head and the body apart) waits
  // on a kept connection for the client's delayed acknowledgement, 40 ms on Linux: a cost of
  // this server, not of the clients measured (libcurl and curl set TCP_NODELAY themselves).
  server.set_tcp_nodelay(true);
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (log != nullptr) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::lock_guard<std::mutex> lock(logMutex);
      std::fprintf(log, "%d %lld\n", req.remote_port,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(log);
    }
    res.set_content(reply, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("listening on https://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
