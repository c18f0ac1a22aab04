// The AI exchange's POST over the process's transport, with the body handed to a receiver
// piece by piece as it arrives instead of after the reply has ended.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "api/client.h"
#include "core/result.h"

namespace kest {

struct AIHttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST
  // The whole exchange: connecting, sending and reading the reply to its end.
  std::chrono::milliseconds timeout{90000};
};

// POSTs the request through `transport`. Fails only when no reply head arrived (libcurl
// missing, no connection, TLS failure, time limit before the head); the error then reads
// `Post "<url>": <reason>`. A header value with a control byte fails the same way, unsent.
Result<HttpOutcome> postStreaming(HttpTransport& transport, const AIHttpRequest& request,
                                  HttpReceiver& receiver);

}  // namespace kest
