/*
 * Starts a container from an image, polls it until it answers, exits, runs out of time or the user
 * interrupts, and then removes it. Each pass of smokeRun asks docker again for the state and,
 * while it is unknown, the host port. Two signs count as an answer: an HTTP reply through the port
 * published on the host's loopback, or a socket inside the container listening on the port beyond
 * loopback. Listeners and logs must be read before the removal, which ends the run.
 */
#include "deploy/smoke_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "core/context.h"
#include "core/interrupt.h"
#include "deploy/docker.h"
#include "util/parse_int.h"

namespace kest {
namespace {

constexpr int kLogLines = 30;
constexpr std::chrono::milliseconds kPollEvery{250};

ProcessResult captured(Context& ctx, std::vector<std::string> args) {
  return runDocker(ctx, std::move(args), ProcessSpec::Output::Capture);
}

bool ok(const ProcessResult& r) { return r.started && r.exitCode == 0; }

// Other output may come before the container id, so the last non-empty line is taken. A last line
// of only '\r' or spaces ends up empty, which smokeRun treats as a failed start.
std::string lastLine(const std::string& text) {
  std::string line;
  std::istringstream in(text);
  for (std::string each; std::getline(in, each);)
    if (!each.empty()) line = each;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// "127.0.0.1:49153" (one line per address docker published) → 49153.
std::optional<int> publishedPort(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The last ':' is the one before the port, as an IPv6 address has its own: "[::]:49153".
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    std::string digits = line.substr(colon + 1);
    while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' ')) digits.pop_back();
    int port = 0;
    for (char c : digits) {
      // Checking port before the next digit is added keeps it from overflowing: it can reach
      // 655359 at most. A character that is no digit ends the search for the whole text, not just
      // this line.
      if (c < '0' || c > '9' || port > 65535) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 0 && port <= 65535) return port;
  }
  return std::nullopt;
}

struct State {
  // Tells a failed inspect from a stopped container: smokeRun reports an exit only when the state
  // is known, and otherwise goes on polling.
  bool known = false;
  bool running = false;
  int exitCode = -1;
};

State inspect(Context& ctx, const std::string& id) {
  const ProcessResult r = captured(ctx, {"inspect", "-f", "{{.State.Running}} {{.State.ExitCode}}", id});
  State state;
  if (!ok(r)) return state;
  std::istringstream in(r.output);
  std::string running;
  int code = -1;
  if (!(in >> running >> code)) return state;
  state.known = true;
  state.running = running == "true";
  state.exitCode = code;
  return state;
}

std::vector<SmokeListener> listenersOf(Context& ctx, const std::string& id) {
  // tcp6 may be missing (no IPv6): cat then fails but prints tcp.
  const ProcessResult r = captured(ctx, {"exec", id, "cat", "/proc/net/tcp", "/proc/net/tcp6"});
  // Only started is checked, since cat's exit code may be a failure with usable output. Error
  // messages do no harm: parseListeners skips lines without the listening state in the fourth
  // field.
  return r.started ? parseListeners(r.output) : std::vector<SmokeListener>{};
}

std::vector<std::string> logsOf(Context& ctx, const std::string& id) {
  const ProcessResult r = captured(ctx, {"logs", "--tail", std::to_string(kLogLines), id});
  std::vector<std::string> lines;
  if (!r.started) return lines;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > kLogLines) lines.erase(lines.begin(), lines.end() - kLogLines);
  return lines;
}

// A published port reaches the container through its network interface, so a server bound only to
// the container's loopback does not count.
bool listensEverywhere(const std::vector<SmokeListener>& listeners, int port) {
  for (const SmokeListener& l : listeners)
    if (l.port == port && !l.loopbackOnly) return true;
  return false;
}

}  // namespace

std::vector<SmokeListener> parseListeners(const std::string& procNetTcp) {
  std::vector<SmokeListener> out;
  std::istringstream in(procNetTcp);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // A row such as "0: 00000000:1F90 00000000:0000 0A" is a listening socket, here on port 8080
    // of all addresses. The heading line fails the state test.
    if (!(fields >> slot >> local >> remote >> state) || state != "0A") continue;
    const auto colon = local.find(':');
    if (colon == std::string::npos) continue;
    const std::string address = local.substr(0, colon);
    unsigned long port = 0;
    try {
      // stoul throws when the port is not hex; that row is skipped and the rest still read.
      port = std::stoul(local.substr(colon + 1), nullptr, 16);
    } catch (...) {
      continue;
    }
    // The kernel prints addresses as 32-bit words in host order: 127.0.0.1 is 0100007F, ::1
    // ends in 01000000. Any 127/8 address counts as loopback.
    const bool v4Loopback = address.size() == 8 && address.substr(6) == "7F";
    const bool v6Loopback = address == "00000000000000000000000001000000";
    out.push_back({v4Loopback || v6Loopback, static_cast<int>(port)});
  }
  return out;
}

bool loopbackAnswersHttp(int hostPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(hostPort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  pollfd p{fd, POLLOUT, 0};
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The socket does not block, so connect usually reports EINPROGRESS and poll waits up to a
  // second. Writable means only that the attempt is over; SO_ERROR below says whether it
  // succeeded.
  if (rc == 0 || (errno == EINPROGRESS && ::poll(&p, 1, 1000) == 1 && (p.revents & POLLOUT))) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    static constexpr char kRequest[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that could end the
    // process. The size less 1 leaves out the terminating NUL.
    if (err == 0 && ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1) {
      std::string reply;
      p = {fd, POLLIN, 0};
      // A reply may arrive in pieces, so reading goes on until there are the 5 bytes of "HTTP/".
      // The status is not looked at: a 404 or 500 is an answer too. A connection alone would prove
      // little, as docker's proxy can accept one before the app listens.
      while (reply.size() < 5 && ::poll(&p, 1, 1000) == 1) {
        char buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
      }
      answered = reply.starts_with("HTTP/");
    }
  }
  ::close(fd);
  return answered;
}

SmokeEnd smokeRun(Context& ctx, const SmokeSpec& spec) {
  SmokeEnd end;
  const std::string port = std::to_string(spec.port);
  std::vector<std::string> args = {"run", "-d", "-p", "127.0.0.1::" + port, "-e", "PORT=" + port};
  for (const auto& [name, value] : spec.env) {
    if (name == "PORT") continue;  // the port the run checks wins
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  args.push_back(spec.image);
  const ProcessResult started = captured(ctx, std::move(args));
  const std::string id = lastLine(started.output);
  // An id holds no blanks, so a line with one is a message. The output then becomes the logs, and
  // the polling is never entered.
  if (!ok(started) || id.empty() || id.find_first_of(" \t") != std::string::npos) {
    end.logs = {};
    if (started.started && !started.output.empty()) {
      std::istringstream in(started.output);
      for (std::string line; std::getline(in, line);) end.logs.push_back(line);
    }
    return end;
  }

  const auto http = spec.answersHttp ? spec.answersHttp : loopbackAnswersHttp;
  const auto begin = ctx.clock.now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ctx.clock.now() - begin);
  };
  std::optional<int> hostPort;
  // Stands unless the loop finds something else, so the time limit can simply break.
  end.result = SmokeResult::NoAnswer;
  for (;;) {
    if (interrupt::pending()) {
      end.result = SmokeResult::Interrupted;
      break;
    }
    // Looked at before the port, so a container that has exited ends the run at once instead of
    // using up the limit.
    const State state = inspect(ctx, id);
    if (state.known && !state.running) {
      end.result = SmokeResult::Exited;
      end.exitCode = state.exitCode;
      break;
    }
    if (!hostPort) {
      const ProcessResult published = captured(ctx, {"port", id, port + "/tcp"});
      if (ok(published)) hostPort = publishedPort(published.output);
    }
    if ((hostPort && http(*hostPort)) || listensEverywhere(listenersOf(ctx, id), spec.port)) {
      end.result = SmokeResult::Answered;
      end.after = elapsed();
      break;
    }
    // Tested after a full look, so even a limit of zero gets one. A slow last look can carry the
    // run past the limit.
    if (elapsed() >= spec.limit) break;
    ctx.clock.sleepFor(kPollEvery);
  }
  if (end.result != SmokeResult::Answered && end.result != SmokeResult::Interrupted) {
    // Listeners are read only for a container not seen to exit, since docker exec needs a running
    // one.
    if (end.result == SmokeResult::NoAnswer) end.listeners = listenersOf(ctx, id);
    end.logs = logsOf(ctx, id);
  }
  // -f removes a container that still runs. The loop is left by break alone so that every end gets
  // here; a return inside it would leave the container behind.
  runDocker(ctx, {"rm", "-f", id}, ProcessSpec::Output::Discard);
  return end;
}

}  // namespace kest
