/*
 * Binds a listening socket to a free loopback port and, except for a silent server, runs one
 * background thread that reads requests and writes back prepared bytes. The constructor opens the
 * wake pipe and the socket, the reply is stored, and only then does the thread start, so the
 * thread reads the reply without a lock. Requests and the accept count are shared with the test's
 * thread under the mutex. The destructor sets the stop flag, wakes the thread, joins it and then
 * closes the descriptors.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kest::testing {

struct RawServer::Impl {
  int listenFd = -1;
  int port = 0;
  int wake[2] = {-1, -1};  // written to on stop, so a blocked poll returns
  std::vector<Step> reply;
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::condition_variable stopped;
  std::vector<std::string> requests;
  int accepted = 0;

  // On failure port stays 0, which started() reports; a socket already opened is left in listenFd
  // for the destructor to close.
  bool listen() {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    if (::listen(listenFd, 16) != 0) return false;
    socklen_t len = sizeof addr;
    // Port 0 in bind lets the kernel choose a free port, so the number has to be read back.
    if (::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    port = ntohs(addr.sin_port);
    return true;
  }

  // Waits until fd is readable, the deadline passes or the server stops.
  bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    // A poll that fails or times out comes round again with the time left recomputed, so
    // interruptions don't extend the deadline.
    while (!stopping) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, static_cast<int>(left.count()));
      // The wake pipe is checked first, so a stop wins even when fd has data too.
      if (ready > 0 && (fds[1].revents != 0)) return false;
      if (ready > 0) return true;
    }
    return false;
  }

  // The request head and as much of its body as Content-Length announces (5 s at most).
  std::string readRequest(int fd) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // npos means the head is not complete yet, so the loop reads on; once the blank line is seen
    // this becomes the full size of the request.
    size_t wanted = std::string::npos;
    char buffer[16384];
    while (data.size() < wanted && waitReadable(fd, deadline)) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      // On end of file or an error, what has arrived so far is returned; a client that closed
      // without sending anything gives an empty string.
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
      if (wanted == std::string::npos) {
        size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        size_t length = 0;
        for (const char* name : {"Content-Length:", "content-length:"}) {
          size_t at = data.find(name);
          // Both spellings are 15 characters long, and strtoul skips the space after the colon. A
          // match past the end of the head belongs to the body and is ignored.
          if (at != std::string::npos && at < end) length = std::strtoul(data.c_str() + at + 15, nullptr, 10);
        }
        // With the blank line at offset 60 and a length of 5, the request is whole at 60 + 4 + 5 =
        // 69 bytes. Without a length it ends with the head.
        wanted = end + 4 + length;
      }
    }
    return data;
  }

  // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
  // gone away into an error return, where SIGPIPE would end the test process.
  void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void record(std::string request) {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::move(request));
  }

  int acceptOne() {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(mutex);
      ++accepted;
    }
    return fd;
  }

  // Every open connection and the listening socket watched together; each request read
  // whole is answered with the first step's bytes, and a connection stays until its client
  // closes it (or the server stops).
  void serveKeepingAlive() {
    std::vector<int> open;
    while (!stopping) {
      // Rebuilt each round from the open list; connections start at index 2, after the wake pipe
      // and the listening socket.
      std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
      for (int fd : open) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[0].revents != 0) break;
      if (fds[1].revents != 0) {
        int fd = acceptOne();
        if (fd >= 0) open.push_back(fd);
      }
      // The loop walks this round's snapshot, so erasing from open below doesn't disturb it, and a
      // connection accepted just above waits for the next round.
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int fd = fds[i].fd;
        std::string request = readRequest(fd);
        // An empty read is how a client's close shows up here. A request cut off by a close is
        // still recorded first, and the next round then finds the end of file.
        if (request.empty()) {
          ::close(fd);
          open.erase(std::find(open.begin(), open.end(), fd));
          continue;
        }
        record(std::move(request));
        if (!reply.empty()) sendAll(fd, reply.front().bytes);
      }
    }
    for (int fd : open) ::close(fd);
  }

  void serve() {
    while (!stopping) {
      // The hour only bounds one wait; when it passes, the loop starts another.
      if (!waitReadable(listenFd, std::chrono::steady_clock::now() + std::chrono::hours(1))) continue;
      int fd = acceptOne();
      if (fd < 0) continue;
      record(readRequest(fd));
      for (const Step& step : reply) {
        if (step.pauseBefore.count() > 0) {
          std::unique_lock<std::mutex> lock(mutex);
          // wait_for returns true only when the server is stopping, which drops the remaining
          // steps; a pause that runs out returns false and the bytes are sent.
          if (stopped.wait_for(lock, step.pauseBefore, [this] { return stopping.load(); })) break;
        }
        sendAll(fd, step.bytes);
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
};

// Opens the pipe and the socket but starts no thread; the public constructor and keepingAlive add
// one, silent() doesn't.
RawServer::RawServer() : impl_(std::make_unique<Impl>()) {
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) impl_->wake[0] = impl_->wake[1] = -1;
  impl_->listen();
}

RawServer::RawServer(std::vector<Step> reply) : RawServer() {
  impl_->reply = std::move(reply);
  if (started()) impl_->thread = std::thread([this] { impl_->serve(); });
}

std::unique_ptr<RawServer> RawServer::silent() { return std::unique_ptr<RawServer>(new RawServer()); }

std::unique_ptr<RawServer> RawServer::keepingAlive(std::string reply) {
  std::unique_ptr<RawServer> server(new RawServer());
  server->impl_->reply = {Step{std::move(reply)}};
  // The thread captures the Impl pointer, whose address stays the same however the returned
  // unique_ptr is moved.
  if (server->started())
    server->impl_->thread = std::thread([impl = server->impl_.get()] { impl->serveKeepingAlive(); });
  return server;
}

RawServer::~RawServer() {
  {
    // Setting the flag under the mutex keeps the stop from falling between serve()'s check of it
    // and its going to sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  // Nothing reads this byte, so the pipe stays readable and later polls return at once too.
  if (impl_->wake[1] >= 0) (void)!::write(impl_->wake[1], "x", 1);
  // Joined before the descriptors are closed, because the thread still polls them until it ends.
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  for (int fd : impl_->wake) {
    if (fd >= 0) ::close(fd);
  }
}

bool RawServer::started() const { return impl_->port != 0 && impl_->wake[0] >= 0; }
int RawServer::port() const { return impl_->port; }
std::string RawServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int RawServer::connectionsAccepted() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->accepted;
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace kest::testing
