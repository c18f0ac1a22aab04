// Streaming latency: from the moment a loopback event-stream server writes one event to the
// moment its text shows up on a pseudo-terminal. The server sends one event, waits until the
// reader has seen its text (or gives up after a second and counts the event as held back),
// then sends the next, so every figure is one event's own way through the client. The same
// server and terminal serve `kest-container chat` and, side by side, `curl -N` printing the
// raw stream. Prints one tab-separated line per client:
//   label  median-ms  p90-ms  max-ms  events  held-back
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kHeldBackMs = 1000;

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the request's head and its Content-Length body (bounded), so the client has finished
// sending before the reply starts.
bool readRequest(int fd) {
  std::string data;
  char buf[4096];
  const double deadline = nowMs() + 10000;
  while (data.size() < (1 << 20)) {
    auto headEnd = data.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      std::size_t length = 0;
      std::string head = data.substr(0, headEnd);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto at = head.find("content-length:");
      if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
      if (data.size() >= headEnd + 4 + length) return true;
    }
    pollfd p{fd, POLLIN, 0};
    int wait = static_cast<int>(deadline - nowMs());
    if (wait <= 0 || ::poll(&p, 1, wait) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

std::string event(const std::string& content) {
  return "data: {\"id\":\"bench\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{"
         "\"content\":\"" +
         content + "\"},\"finish_reason\":null}]}\n\n";
}

struct Session {
  std::vector<double> latencies;
  int heldBack = 0;
};

// The terminal's output is read until `marker` appears past `from`; the time it was seen, or
// a negative value when it did not come within the limit.
double waitForMarker(int master, std::string& screen, std::size_t& from, const std::string& marker,
                     double limitMs) {
  const double deadline = nowMs() + limitMs;
  char buf[4096];
  while (true) {
    auto at = screen.find(marker, from);
    if (at != std::string::npos) {
      from = at + marker.size();
      return 0;
    }
    pollfd p{master, POLLIN, 0};
    int wait = static_cast<int>(deadline - nowMs());
    if (wait <= 0 || ::poll(&p, 1, wait) <= 0) return -1;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return -1;
    const double seen = nowMs();
    screen.append(buf, static_cast<std::size_t>(n));
    at = screen.find(marker, from);
    if (at != std::string::npos) {
      from = at + marker.size();
      return seen;
    }
  }
}

// One client session: start the client on a new terminal, serve its request, stream `events`
// events and note each one's latency.
void runSession(int listener, const std::vector<std::string>& argv, int events, int warmup, Session& out) {
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  int master = -1;
  winsize size{40, 120, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    return;
  }
  if (pid == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  std::string screen;
  std::size_t from = 0;
  pollfd p{listener, POLLIN, 0};
  int client = -1;
  // The client prints its header while it connects; keep draining the terminal meanwhile.
  const double deadline = nowMs() + 10000;
  while (client < 0 && nowMs() < deadline) {
    if (::poll(&p, 1, 20) > 0) client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buf[4096];
    pollfd t{master, POLLIN, 0};
    while (::poll(&t, 1, 0) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
  }
  if (client >= 0 && readRequest(client)) {
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sendAll(client,
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n");
    from = screen.size();
    for (int k = 0; k < warmup + events; ++k) {
      char marker[32];
      std::snprintf(marker, sizeof marker, "#%04d;", k);
      const double sent = nowMs();
      if (!sendAll(client, event(marker))) break;
      const double seen = waitForMarker(master, screen, from, marker, kHeldBackMs);
      if (k < warmup) continue;
      if (seen < 0) {
        ++out.heldBack;
      } else {
        out.latencies.push_back(seen - sent);
      }
    }
    sendAll(client, "data: [DONE]\n\n");
  } else {
    std::fprintf(stderr, "kest-bench-stream: %s did not connect\n", argv[0].c_str());
  }
  if (client >= 0) ::close(client);
  // KEST_BENCH_SHOW=1 shows what the terminal received, to check what was measured.
  if (const char* show = std::getenv("KEST_BENCH_SHOW"); show != nullptr && show[0] == '1')
    std::fprintf(stderr, "---- %s\n%s\n----\n", argv[0].c_str(), screen.c_str());
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: kest-bench-stream KEST-CONTAINER   (HOME holds a configuration with a token)\n");
    return 2;
  }
  const std::string tool = argv[1];
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("kest-bench-stream: listen");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  ::setenv("KEST_API_ENDPOINT", (base + "/api").c_str(), 1);
  ::setenv("TERM", "xterm-256color", 1);

  const std::vector<std::string> chat = {tool, "chat", "say", "something"};
  const std::vector<std::string> curl = {"curl",
                                         "-sN",
                                         "-X",
                                         "POST",
                                         "-H",
                                         "Content-Type: application/json",
                                         "-H",
                                         "Accept: text/event-stream",
                                         "--data",
                                         "{}",
                                         base + "/api/container-apps/ai-chat"};
  Session tool_, curl_;
  for (int round = 0; round < 4; ++round) {
    runSession(listener, chat, 50, 5, tool_);
    runSession(listener, curl, 50, 5, curl_);
  }
  for (auto [label, s] : {std::pair{"chat", &tool_}, std::pair{"curl", &curl_}}) {
    std::printf("%s\t%.3f\t%.3f\t%.3f\t%zu\t%d\n", label, quantile(s->latencies, 0.5),
                quantile(s->latencies, 0.9),
                s->latencies.empty() ? 0.0 : *std::max_element(s->latencies.begin(), s->latencies.end()),
                s->latencies.size(), s->heldBack);
  }
  return 0;
}
