// A loopback HTTPS server for the one-call benchmark: answers every GET with the same body
// (the apps reply recorded from kest-mock), so the tool and curl fetch identical bytes.
// Prints "listening on https://127.0.0.1:PORT" once it accepts connections; SIGTERM ends it.
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kest-bench-tls-server CERT KEY BODY-FILE\n");
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  const std::string reply = body.str();

  httplib::SSLServer server(argv[1], argv[2]);
  if (!server.is_valid()) {
    std::fprintf(stderr, "kest-bench-tls-server: cannot load %s / %s\n", argv[1], argv[2]);
    return 1;
  }
  server.Get(".*", [&reply](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("listening on https://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
