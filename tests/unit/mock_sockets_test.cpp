// kest-mock sends without delay on every connection it writes to: its HTTP server and its
// terminal endpoint, run here in-process, so the server's side of a connection is a descriptor
// of this test whose TCP_NODELAY can be read. Without it, a small write after another waits for
// the client's delayed acknowledgement (about 40 ms a reply).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mock_server.h"
#include "mock_service.h"
#include "mock_terminal.h"

namespace kest::mock {
namespace {

using namespace std::chrono_literals;

int portOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  if (got != 0 || address.sin_family != AF_INET) return -1;
  return ntohs(address.sin_port);
}

// This process's descriptor of the server's side of the connection from `clientPort` to
// `serverPort`; -1 when there is none (yet).
int serverSide(int serverPort, int clientPort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    if (portOf(fd, false) == serverPort && portOf(fd, true) == clientPort) return fd;
  }
  return -1;
}

bool sendsWithoutDelay(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

// A client connection to 127.0.0.1:port.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  int port() const { return portOf(fd_, false); }
  void send(const std::string& text) {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
  }
  // The first bytes of the answer (bounded by a receive time limit).
  std::string receive() {
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Whether the server's side of `client`'s connection comes to send without delay, waiting (up
// to two seconds) for the server to accept it and set its options.
bool serverSendsWithoutDelay(int serverPort, const Client& client) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  do {
    int fd = serverSide(serverPort, client.port());
    if (fd >= 0 && sendsWithoutDelay(fd)) return true;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(MockSockets, TheHttpServerSendsWithoutDelay) {
  MockService service(MockOptions{});
  MockServer server(service, 0);
  auto port = server.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  std::thread serving([&] { server.serve(); });

  {
    Client client(*port);
    ASSERT_TRUE(client.connected());
    client.send("GET /api/user HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(client.receive().rfind("HTTP/1.1 ", 0), 0u);
    // The connection is kept open for the next request: its server side is still there.
    EXPECT_TRUE(serverSendsWithoutDelay(*port, client));
  }
  server.stop();
  serving.join();
}

TEST(MockSockets, TheTerminalEndpointSendsWithoutDelay) {
  MockService service(MockOptions{});
  TerminalServer terminal;
  auto port = terminal.bind(0);
  ASSERT_TRUE(port) << port.error().message;
  terminal.start(service);

  {
    Client client(*port);
    ASSERT_TRUE(client.connected());
    // The start of a request, left unfinished: the endpoint waits for the rest.
    client.send("GET /api/container-apps/app-1/terminal/ws HTTP/1.1\r\n");
    EXPECT_TRUE(serverSendsWithoutDelay(*port, client));
  }
  terminal.stop();
}

}  // namespace
}  // namespace kest::mock
