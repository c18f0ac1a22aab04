// The AI exchange's own HTTP client: one libcurl handle per exchange, with the body handed
// over piece by piece as it arrives instead of after the reply has ended.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace kest {

struct AIHttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
  // The whole exchange: connecting, sending and reading the reply to its end.
  std::chrono::milliseconds timeout{90000};
};

struct AIHttpHead {
  long status = 0;
  std::string contentType;
};

class AIHttpReceiver {
 public:
  virtual ~AIHttpReceiver() = default;
  // The final reply's status and headers have arrived; false ends the exchange here.
  virtual bool onHead(const AIHttpHead& head) = 0;
  // The next piece of the body; false stops reading it.
  virtual bool onBody(std::string_view bytes) = 0;
};

struct AIHttpOutcome {
  AIHttpHead head;
  // Reading the body failed (connection lost, time limit) after the head had arrived.
  std::optional<std::string> readError;
  // The receiver ended the exchange.
  bool stopped = false;
};

// POSTs the request. Fails only when no reply head arrived (libcurl missing, no connection,
// TLS failure, time limit before the head); the error then reads `Post "<url>": <reason>`.
// Redirects are followed (at most 10), proxies come from the environment (loopback never
// proxied), certificates are verified (SSL_CERT_FILE, else SSL_CERT_DIR or /etc/ssl/certs).
Result<AIHttpOutcome> postStreaming(const AIHttpRequest& request, AIHttpReceiver& receiver);

}  // namespace kest
