/*
 * Listens on a loopback port and relays bytes between clients and a server on the same machine.
 * The constructor binds the listener and starts the accept thread, which gives each accepted
 * connection a thread running serve. That thread reads the request head, records its first line,
 * picks the upstream port and then copies data both ways until one side ends. The threads share
 * one Impl: a mutex guards the recorded lines and the thread list, and an atomic flag tells the
 * polling loops to end.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kest::testing {
namespace {

// Covers a connection's whole life, reading the head and tunnelling together; traffic does not
// extend it.
constexpr auto kConnectionLimit = std::chrono::seconds(60);

// Resets the caller's variable to -1, so a second call on it does nothing instead of closing a
// number the system may have reused.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE could end the whole test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int connectLoopback(int port) {
  // Also catches the -1 that portFor returns for an unusable line, so serve needs no check of its
  // own.
  if (port <= 0) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct ConnectProxy::Impl {
  int targetPort = 0;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::thread> connections;
  std::vector<std::string> lines;

  // Waits for one of the descriptors to be readable, checking for a stop every 100 ms.
  bool waitReadable(pollfd* fds, nfds_t n, std::chrono::steady_clock::time_point deadline) {
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
      // A timeout and a poll error both go round again, so only readiness, a stop or the deadline
      // ends the wait.
      int ready = ::poll(fds, n, 100);
      if (ready > 0) return true;
    }
    return false;
  }

  // The target port, or with none the port the CONNECT line names ("CONNECT host:port ...").
  int portFor(const std::string& line) const {
    if (targetPort != 0) return targetPort;
    // Position 8 is just past "CONNECT ", a prefix serve checks before calling here. In "CONNECT
    // api.example:443 HTTP/1.1" the space is at 23 and the last colon before it at 19, so the
    // digits are 20 to 22.
    const auto space = line.find(' ', 8);
    const auto colon = line.rfind(':', space);
    if (space == std::string::npos || colon == std::string::npos || colon < 8) return -1;
    int port = 0;
    for (std::size_t i = colon + 1; i < space; ++i) {
      // Checking the range before the next digit is added keeps port at 655359 or less, so a long
      // run of digits cannot overflow the int.
      if (line[i] < '0' || line[i] > '9' || port > 65535) return -1;
      port = port * 10 + (line[i] - '0');
    }
    return port > 0 && port <= 65535 ? port : -1;
  }

  void serve(int client) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectionLimit;
    std::string head;
    char buffer[16384];
    // The whole head is searched after each read, because the blank line that ends it may be split
    // between two reads.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{client, POLLIN, 0};
      if (!waitReadable(&p, 1, deadline)) break;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    auto headEnd = head.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
      closeFd(client);
      return;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      // The line is recorded before any reply is sent, so refused requests are listed too, and a
      // client that has its answer can count on finding its line there. Heads that never complete
      // are not recorded.
      std::lock_guard lock(mutex);
      lines.push_back(line);
    }
    int upstream = line.rfind("CONNECT ", 0) == 0 ? connectLoopback(portFor(line)) : -1;
    if (upstream < 0) {
      const char* refusal =
          line.rfind("CONNECT ", 0) == 0
              ? "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
              : "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      sendAll(client, refusal, std::char_traits<char>::length(refusal));
      closeFd(client);
      return;
    }
    static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The size less one leaves out the string's terminating null, which would otherwise reach the
    // client as tunnel data.
    bool open = sendAll(client, kEstablished, sizeof kEstablished - 1);
    // Bytes the client sent after the head belong to the tunnel.
    const std::string early = head.substr(headEnd + 4);
    if (open && !early.empty()) open = sendAll(upstream, early.data(), early.size());
    while (open) {
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      if (!waitReadable(fds, 2, deadline)) break;
      for (int i = 0; i < 2 && open; ++i) {
        // Any event counts, not just POLLIN: after a hang-up or error, recv reports it and the
        // tunnel ends.
        if (fds[i].revents == 0) continue;
        ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open = false;
          break;
        }
        open = sendAll(i == 0 ? upstream : client, buffer, static_cast<size_t>(n));
      }
    }
    closeFd(upstream);
    closeFd(client);
  }

  void acceptLoop() {
    while (!stopping) {
      pollfd p{listenFd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The new thread takes this same mutex to record its line, so it may wait briefly until it
      // has been stored in the list.
      std::lock_guard lock(mutex);
      connections.emplace_back([this, client] { serve(client); });
    }
  }
};

// If any socket step fails, listenFd stays -1, port stays 0 and no thread is started; started()
// then returns false.
ConnectProxy::ConnectProxy(int targetPort) : impl_(std::make_unique<Impl>()) {
  impl_->targetPort = targetPort;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;  // any free port, read back below
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  // Both fields are set before the thread starts, since acceptLoop reads listenFd without a lock.
  impl_->listenFd = fd;
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  // The flag must be set before the joins, or the accept loop would never end. Connection threads
  // are joined next because they use Impl, and the listener is closed last, when nothing polls it
  // any more.
  impl_->stopping = true;
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  // The acceptor has stopped, so the list no longer grows.
  for (auto& t : impl_->connections) t.join();
  closeFd(impl_->listenFd);
}

bool ConnectProxy::started() const { return impl_->listenFd >= 0; }
int ConnectProxy::port() const { return impl_->port; }
std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> ConnectProxy::requestLines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

}  // namespace kest::testing
