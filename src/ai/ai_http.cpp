#include "ai/ai_http.h"

#include "core/ascii.h"
#include "util/quote.h"

namespace kest {

Result<HttpOutcome> postStreaming(HttpTransport& transport, const AIHttpRequest& request,
                                  HttpReceiver& receiver) {
  const std::string prefix = "Post " + goQuote(request.url) + ": ";
  // A header value with a line break would add headers of its own: such a request is not sent.
  for (const auto& [name, value] : request.headers) {
    if (hasControlByte(value)) return Error{prefix + "invalid header field value for " + goQuote(name)};
  }
  HttpRequest http;
  http.method = "POST";
  http.url = request.url;
  http.headers = request.headers;
  http.body = request.body;
  http.timeout = request.timeout;
  // The stream ends at its end marker; the few bytes that close the body usually follow at
  // once, and reading them keeps the connection for the chat's next question.
  http.drainAfterStop = std::chrono::milliseconds(250);
  auto outcome = transport.exchange(http, receiver);
  if (!outcome) return wrapError(prefix, outcome.error());
  return outcome;
}

}  // namespace kest
