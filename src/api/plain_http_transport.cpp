/*
 * Carries a plain http request over a socket of its own, from URL to reply, and follows redirects
 * until one leaves what it can take. performChecked() drives it: parseTarget() splits the URL,
 * exchangeOnce() builds the request, connects, sends and feeds the response parser, and the loop
 * then returns the reply or moves to the next URL. One Deadline, created at the start, is shared
 * by lookup, connect, send, receive and all redirects. Requests that cannot go this way, at the
 * start or after a redirect, pass to the handoff.
 */
#include "api/plain_http_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "api/host_lookup.h"
#include "api/http1_response.h"
#include "api/url.h"
#include "api/url_reference.h"
#include "core/ascii.h"

namespace kest {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Where a request goes.
struct Target {
  std::string url;
  std::string host;        // name or address, without brackets
  std::string hostHeader;  // as written in the URL, with the port unless it is 80
  int port = 80;
  std::string requestTarget;  // path and query
};

std::optional<Target> parseTarget(std::string_view text) {
  auto parsed = url::parseURL(text);
  if (!parsed || parsed->scheme != "http" || parsed->hasUserinfo) return std::nullopt;
  url::URL u = *parsed;
  Target t;
  std::string_view authority = u.host;
  std::string_view name = authority;
  std::string_view port;
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    name = authority.substr(1, close - 1);
    // Two past the bracket skips "]:" and leaves the digits of the port.
    if (close + 1 < authority.size()) port = authority.substr(close + 2);
    // A zone index (fe80::1%25eth0) is left to libcurl.
    if (name.find('%') != std::string_view::npos) return std::nullopt;
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    name = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (name.empty()) return std::nullopt;
  if (!port.empty()) {
    // Five digits keep the sum within an int; the range check below then refuses values such as
    // 70000.
    if (port.size() > 5) return std::nullopt;
    t.port = 0;
    for (char c : port) t.port = t.port * 10 + (c - '0');
    if (t.port < 1 || t.port > 65535) return std::nullopt;
  }
  t.host = std::string(name);
  std::string written =
      std::string(authority.substr(0, authority.size() - (port.empty() ? 0 : port.size() + 1)));
  t.hostHeader = t.port == 80 ? written : written + ":" + std::to_string(t.port);
  // A fragment is never sent to a server, so it is cleared before the URL is written out and cut
  // after scheme, "://" and authority.
  u.hasFragment = false;
  u.fragment.clear();
  std::string full = u.toString();
  t.requestTarget = full.substr(u.scheme.size() + 3 + u.host.size());
  if (t.requestTarget.empty() || t.requestTarget.front() == '?') t.requestTarget.insert(0, "/");
  t.url = std::string(text);
  return t;
}

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string errnoText(int error) {
  char buffer[256] = {};
  // This strerror_r returns the text's address, which need not be buffer, so its return value is
  // what counts.
  return strerror_r(error, buffer, sizeof buffer);
}

// The exchange's one time limit.
class Deadline {
 public:
  // The clock starts at construction. A limit of zero or less means no limit, and end_ is then
  // never consulted.
  explicit Deadline(std::chrono::milliseconds limit)
      : start_(SteadyClock::now()), limited_(limit.count() > 0), end_(start_ + limit) {}

  long long elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count();
  }
  bool passed() const { return limited_ && SteadyClock::now() >= end_; }
  // For poll: -1 without limit, else the milliseconds left (rounded up, 0 once passed).
  int pollTimeout() const {
    if (!limited_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - SteadyClock::now()).count();
    if (left <= 0) return 0;
    // Rounding up turns 1500 microseconds into 2 ms; rounding down would make poll return early
    // and spin through the last millisecond.
    return static_cast<int>(std::min<long long>((left + 999) / 1000, INT_MAX));
  }
  // What is left, for a transport that takes over (at least 1 ms; 0 when there is no limit).
  std::chrono::milliseconds left() const {
    if (!limited_) return std::chrono::milliseconds(0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - SteadyClock::now());
    // 0 means "no limit" to lookUpHost(), so even a passed deadline is given as 1 ms.
    return std::max(ms, std::chrono::milliseconds(1));
  }

 private:
  SteadyClock::time_point start_;
  bool limited_;
  SteadyClock::time_point end_;
};

// Sole owner of a descriptor, closed on destruction; -1 means none. Early returns and the next
// turn of the address loop therefore need no close of their own.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    // The descriptor held before goes to the other object, whose destructor closes it.
    std::swap(fd_, other.fd_);
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on fd until the deadline: 1 ready, 0 deadline passed, -1 poll failed.
int waitFor(int fd, short events, const Deadline& deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, deadline.pollTimeout());
    // poll also reports errors and hang-ups this way, so 1 means that the next call on the socket
    // will not wait, not that it will succeed.
    if (ready > 0) return 1;
    if (ready == 0) {
      if (deadline.passed()) return 0;
      // poll can end before the deadline, for instance when the wait was capped at INT_MAX, so the
      // time left is computed again.
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

// Tries the found addresses in order and returns the first that connects. A refused or unreachable
// address moves on to the next, while a passed deadline ends the whole attempt because the time is
// shared.
Result<Socket> connectTo(const Target& target, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  auto found = lookUpHost(target.host, std::to_string(target.port), hints, deadline.left());
  if (!found) return found.error();

  for (addrinfo* a = found->get(); a != nullptr; a = a->ai_next) {
    Socket socket(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) continue;
    // Small writes go out at once instead of waiting for earlier data to be acknowledged.
    int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) == 0) return socket;
    // The socket does not block, so a connect under way reports EINPROGRESS; an interrupted one
    // also continues in the background. Both are awaited below.
    if (errno != EINPROGRESS && errno != EINTR) continue;
    int ready = waitFor(socket.fd(), POLLOUT, deadline);
    if (ready == 0)
      return Error{"Connection timed out after " + std::to_string(deadline.elapsedMs()) + " milliseconds"};
    if (ready < 0) continue;
    // A socket becomes writable when its connect fails, too; only SO_ERROR tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return socket;
  }
  return Error{"Failed to connect to " + target.host + " port " + std::to_string(target.port) + " after " +
               std::to_string(deadline.elapsedMs()) + " ms: Couldn't connect to server"};
}

Status sendAll(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, and the loop goes on with the rest. MSG_NOSIGNAL turns
    // a write to a closed connection into EPIPE, where SIGPIPE would end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = waitFor(fd, POLLOUT, deadline);
      if (ready == 0) {
        return Error{"Operation timed out after " + std::to_string(deadline.elapsedMs()) +
                     " milliseconds with 0 bytes received"};
      }
      if (ready < 0) return Error{"Send failure: " + errnoText(errno)};
      continue;
    }
    return Error{"Send failure: " + errnoText(n < 0 ? errno : EPIPE)};
  }
  return Status::success();
}

bool unsafeInHeader(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

// The request's bytes. Like libcurl: Host first (a custom Host replaces it), "Accept: */*"
// unless the request names one, the request's headers in order (one with an empty value is
// not sent and suppresses the default of that name), then the body's length.
Result<std::string> requestBytes(const HttpRequest& request, const Target& target, bool sendCredentials) {
  auto custom = [&](std::string_view name) -> const std::pair<std::string, std::string>* {
    for (const auto& header : request.headers) {
      if (equalsNoCase(header.first, name)) return &header;
    }
    return nullptr;
  };
  std::string out = request.method + " " + target.requestTarget + " HTTP/1.1\r\n";
  const auto* host = custom("Host");
  // A custom Host is written before it is checked, but the loop below checks every header, Host
  // included, and its error discards out before anything is sent.
  if (host == nullptr) {
    out += "Host: " + target.hostHeader + "\r\n";
  } else if (!host->second.empty()) {
    out += "Host: " + host->second + "\r\n";
  }
  if (custom("Accept") == nullptr) out += "Accept: */*\r\n";
  for (const auto& [name, value] : request.headers) {
    // A line break in a name or value would start a further header line, and a colon in a name
    // would move the border between the two. Headers that are skipped later are checked as well.
    if (unsafeInHeader(name) || unsafeInHeader(value) || name.empty() ||
        name.find(':') != std::string::npos) {
      return Error{"invalid header field in request"};
    }
    if (value.empty()) continue;
    // Host is already written, and the others would contradict the body length and the connection
    // handling that this function sets itself.
    if (equalsNoCase(name, "Host") || equalsNoCase(name, "Content-Length") ||
        equalsNoCase(name, "Connection") || equalsNoCase(name, "Transfer-Encoding") ||
        equalsNoCase(name, "Expect")) {
      continue;
    }
    if (!sendCredentials && (equalsNoCase(name, "Authorization") || equalsNoCase(name, "Cookie"))) continue;
    out += name + ": " + value + "\r\n";
  }
  // A POST without a body states a length of 0, so the server does not wait for one; a GET without
  // a body gets no length.
  if (request.body || request.method == "POST") {
    out += "Content-Length: " + std::to_string(request.body ? request.body->size() : 0) + "\r\n";
  }
  // Asking the server to close suits the single exchange per socket and lets a reply without a
  // length end.
  out += "Connection: close\r\n\r\n";
  if (request.body) out += *request.body;
  return out;
}

// One request and its reply on a fresh connection.
struct Exchange {
  std::optional<Error> failure;  // set: no usable reply (before the final head)
  Http1Head head;
  std::string body;
  std::optional<std::string> readError;
  bool redirect = false;  // a redirect to follow; head's Location names where
};

// The final head divides the outcomes: trouble before it sets failure, while trouble after it
// keeps the status and the part of the body received and puts the message in readError.
Exchange exchangeOnce(const HttpRequest& request, const Target& target, bool sendCredentials,
                      const Deadline& deadline) {
  Exchange ex;
  auto bytes = requestBytes(request, target, sendCredentials);
  if (!bytes) {
    ex.failure = bytes.error();
    return ex;
  }
  auto connected = connectTo(target, deadline);
  if (!connected) {
    ex.failure = connected.error();
    return ex;
  }
  const int fd = connected->fd();
  if (Status sent = sendAll(fd, *bytes, deadline); !sent) {
    ex.failure = sent.error();
    return ex;
  }

  // The parser has to know about HEAD, since nothing in the reply itself says that its body is
  // left out.
  Http1ResponseParser parser(request.method == "HEAD");
  std::string buffer(64 * 1024, '\0');
  Status status;
  while (!parser.complete()) {
    int ready = waitFor(fd, POLLIN, deadline);
    if (ready == 0) {
      std::string received = std::to_string(parser.body().size());
      // With a Content-Length of 2048 and 100 bytes read, the message says "100 out of 2048";
      // without one, just "100".
      if (auto length = parser.announcedLength()) received += " out of " + std::to_string(*length);
      status = Error{"Operation timed out after " + std::to_string(deadline.elapsedMs()) +
                     " milliseconds with " + received + " bytes received"};
      break;
    }
    ssize_t n = ready < 0 ? -1 : ::recv(fd, buffer.data(), buffer.size(), 0);
    // Readiness can prove false by the time of the read; waiting again also checks the deadline
    // again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      status = Error{"Recv failure: " + errnoText(errno)};
      break;
    }
    bool headBefore = parser.headDone();
    // A read of 0 bytes means that the peer has closed, which finish() accepts or rejects by the
    // state of the body.
    status = n > 0 ? parser.feed(std::string_view(buffer.data(), static_cast<size_t>(n))) : parser.finish();
    if (!status) break;
    // Looked at once, right after the piece that completes the head. Without a Location there is
    // nowhere to go, so such a reply is read to its end like any other.
    if (!headBefore && parser.headDone() && isFollowedRedirect(parser.head().status) &&
        parser.head().header("Location")) {
      ex.head = parser.head();
      ex.redirect = true;
      return ex;  // the redirect's body is not needed
    }
    if (n == 0) break;
  }
  if (!parser.headDone()) {
    ex.failure = status ? Error{"connection closed before the end of the response headers"} : status.error();
    return ex;
  }
  ex.head = parser.head();
  ex.body = parser.takeBody();
  if (!status) ex.readError = status.error().message;
  return ex;
}

// libcurl's default: 303 turns anything but GET and HEAD into a GET, 301 and 302 turn a POST
// into one; the body goes with the method.
void adjustMethodForRedirect(HttpRequest& request, long status) {
  // A PUT answered with 303 becomes a GET but stays a PUT on 301 or 302; 307 and 308 change
  // nothing.
  bool toGet = (status == 303 && request.method != "GET" && request.method != "HEAD") ||
               ((status == 301 || status == 302) && request.method == "POST");
  if (!toGet) return;
  request.method = "GET";
  request.body.reset();
}

Result<HttpReply> performChecked(const HttpRequest& request, const PlainHttpTransport::Handoff& handoff,
                                 const PlainHttpTransport::Accepts& accepts) {
  const Deadline deadline(request.timeout);
  // Used for the first URL and each redirect alike, so a redirect to a host that accepts refuses
  // leaves this client even if its URL parses.
  auto takeable = [&](const std::string& url) -> std::optional<Target> {
    if (accepts && !accepts(url)) return std::nullopt;
    return parseTarget(url);
  };
  auto first = takeable(request.url);
  if (!first) return handoff(request, PlainHttpTransport::kMaxRedirects);
  // Redirects rewrite the method, body and URL, so they work on a copy and leave the caller's
  // request alone.
  HttpRequest current = request;
  Target target = *first;
  long followed = 0;
  while (true) {
    // Credentials go only where the first request went (libcurl's rule: scheme, host, port).
    bool sameOrigin = equalsNoCase(target.host, first->host) && target.port == first->port;
    Exchange ex = exchangeOnce(current, target, sameOrigin, deadline);
    if (ex.failure) return *ex.failure;
    if (!ex.redirect) return HttpReply{ex.head.status, std::move(ex.body), std::move(ex.readError)};

    // Tested before counting, so exactly kMaxRedirects redirects are followed and the next one is
    // an error.
    if (followed == PlainHttpTransport::kMaxRedirects) {
      return Error{"Maximum (" + std::to_string(PlainHttpTransport::kMaxRedirects) + ") redirects followed"};
    }
    ++followed;
    std::string location = *ex.head.header("Location");
    auto next = url::resolveReference(current.url, location);
    if (!next) return Error{"invalid redirect location " + url::quote(location)};
    // Done before the handoff below, so the other transport receives the method and body as they
    // stand after the redirect.
    adjustMethodForRedirect(current, ex.head.status);
    current.url = *next;
    auto nextTarget = takeable(current.url);
    if (!nextTarget) {
      // Another scheme (https) or a proxied host: credentials only if it is the first origin.
      HttpRequest rest = current;
      // parseTarget() is asked directly, without accepts, because a proxied http URL can still be
      // the first origin. An https URL gives nothing here and loses the credentials.
      auto plainNext = parseTarget(current.url);
      bool keepCredentials =
          plainNext && equalsNoCase(plainNext->host, first->host) && plainNext->port == first->port;
      if (!keepCredentials) {
        std::erase_if(rest.headers, [](const auto& header) {
          return equalsNoCase(header.first, "Authorization") || equalsNoCase(header.first, "Cookie");
        });
      }
      // Needs its own test, because left() would still grant 1 ms after the deadline.
      if (deadline.passed()) {
        return Error{"Operation timed out after " + std::to_string(deadline.elapsedMs()) +
                     " milliseconds with 0 bytes received"};
      }
      rest.timeout = deadline.left();
      // The limit covers both transports: after 3 redirects followed here, the handoff may follow
      // 3 fewer.
      return handoff(rest, PlainHttpTransport::kMaxRedirects - followed);
    }
    target = *nextTarget;
  }
}

}  // namespace

PlainHttpTransport::PlainHttpTransport(Handoff handoff, Accepts accepts)
    : handoff_(std::move(handoff)), accepts_(std::move(accepts)) {}

// Judges the URL alone. accepts_ is not asked, since the one given by DispatchingTransport calls
// this function itself.
bool PlainHttpTransport::takes(std::string_view url) { return parseTarget(url).has_value(); }

// Exceptions, including those thrown by the handoff, become an Error, so callers handle failures
// in one way. Running out of memory gets a fixed message.
Result<HttpReply> PlainHttpTransport::perform(const HttpRequest& request) {
  try {
    return performChecked(request, handoff_, accepts_);
  } catch (const std::bad_alloc&) {
    return Error{"out of memory"};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace kest
