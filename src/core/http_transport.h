// One HTTP exchange as the process sees it, and the transport interface that carries it: the
// Context holds one (Context::http); api/curl_transport.h is the real one, tests use fakes.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kest {

// The largest reply perform() keeps in memory by default: far above any reply of the API, far
// below what would strain the machine.
inline constexpr std::uint64_t kMaxReplyBytes = std::uint64_t{64} << 20;

// One HTTP exchange as the transport sees it.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The overall limit of the exchange: connecting, sending and reading the reply to its end.
  std::chrono::milliseconds timeout{30000};
  // perform() keeps at most this many bytes of the reply (see kMaxReplyBytes).
  std::uint64_t maxReplyBytes = kMaxReplyBytes;
  // When a receiver ends the exchange early, the rest of the body is still read and dropped
  // for about this long (0: not at all), so a reply that ends by itself soon after (an event
  // stream after its end marker, a short error page) leaves its connection for the next
  // request. Idle waiting is checked about once a second.
  std::chrono::milliseconds drainAfterStop{0};
};

// The head of the final reply (not an interim 1xx reply, not a redirect that is followed).
struct HttpHead {
  long status = 0;
  std::string contentType;                     // blanks around it removed; empty when none
  std::optional<std::uint64_t> contentLength;  // as announced, when it was
  std::string wwwAuthenticate;                 // a 401's challenge, blanks removed; empty when none
};

// Takes a reply while it arrives: the AI's event stream is printed event by event, a download
// is written to its file piece by piece.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // The final reply's head has arrived; false ends the exchange here, its body unread.
  virtual bool onHead(const HttpHead& head) = 0;
  // The next piece of the body, as soon as it arrived; false stops reading it.
  virtual bool onBody(std::string_view bytes) = 0;
};

// How a streamed exchange ended, once the final reply's head had arrived.
struct HttpOutcome {
  HttpHead head;
  // Reading the body failed (connection lost, time limit) after the head had arrived.
  std::optional<std::string> readError;
  // The receiver ended the exchange (onHead or onBody returned false).
  bool stopped = false;
};

// A whole reply, read into memory.
struct HttpReply {
  long status = 0;
  std::string body;
  // Set when the reply's status and headers arrived but reading its body then failed
  // (connection lost, time limit, larger than the request's maxReplyBytes); body holds what
  // was read.
  std::optional<std::string> readError;
  std::string contentType;
  std::string wwwAuthenticate;  // as HttpHead has it
};

// The network stack behind every request of the tool (API, AI stream, release download). The
// real one (api/curl_transport.h) loads libcurl on its first request; a process makes one and
// shares it through Context::http, so later requests to a host reuse the connection. Tests
// replace it with a fake (tests/support/fake_transport.h).
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Sends the request and hands the final reply to `receiver` as it arrives. Fails only when
  // no final reply head arrived (no connection, TLS failure, time limit before the head, too
  // many redirects, libcurl missing), or when Ctrl-C inside an interrupt scope (core/interrupt.h)
  // stopped the exchange at any point (ErrorKind::Interrupted); the error is one line without
  // a prefix.
  virtual Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) = 0;

  // The same exchange with the whole reply kept in memory (at most request.maxReplyBytes: a
  // reply announcing more fails, one that grows past it ends with a readError as soon as the
  // bytes that arrived pass it).
  Result<HttpReply> perform(const HttpRequest& request);
};

// Hands a whole reply (or its failure) to a receiver as a transport would, head first, then
// the body in one piece. For transports that answer from memory, such as the tests' fakes.
Result<HttpOutcome> deliverReply(const Result<HttpReply>& reply, HttpReceiver& receiver);

}  // namespace kest
