// The one client through which commands talk to the service's REST API.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_events.h"
#include "core/result.h"

namespace kest {

struct Config;

struct PaginationMeta {
  long long currentPage = 0;
  long long from = 0;
  long long lastPage = 0;
  long long perPage = 0;
  long long to = 0;
  long long total = 0;
};

// The JSON type a caller reads a reply's data as.
enum class DataShape {
  Object,        // a record
  List,          // a list of records
  ObjectOrList,  // either (a summary, or its bare list)
  Any,           // whatever JSON it is, null included
};

// The reply envelope, its body parsed once. Without a DataReader the data is kept as the one
// JSON value the parse made; a caller takes it with takeData() (or a copy with decodeData()).
struct APIResponse {
  std::string status;
  std::string message;
  // The data member (null when the envelope has none); the whole body when it is JSON but not
  // an object; null when the body is no JSON at all (see unreadable) or a DataReader took it.
  nlohmann::json data;
  // Why the body is no JSON ("nested more than 512 levels deep", the parser's message): such
  // a reply is a success whose data cannot be read.
  std::optional<std::string> unreadable;
  std::optional<PaginationMeta> meta;
  std::optional<std::string> errors;

  // Data checked against the shape the caller reads, so that an unreadable reply is never
  // taken for an empty one: a body that is not JSON, or data of another type, is an
  // "invalid response: …" error. Null data reads as an empty object or list (as it is with
  // DataShape::Any). Inside the value, decoding stays lenient (api/decode.h).
  Result<nlohmann::json> decodeData(DataShape shape) const;
  // The same, the data moved out instead of copied.
  Result<nlohmann::json> takeData(DataShape shape);
};

// Takes a reply's data while the body is parsed, instead of the data as one JSON value: the
// parser's events for the data member (for the whole body when it is JSON but not an object),
// as if that value were a document of its own. A large list is decoded record by record this
// way. The events of an unreadable body may stop anywhere (APIResponse::unreadable says so).
class DataReader : public JsonEvents {
 public:
  // A data value begins: anything taken before is forgotten (the body is read again after a
  // repair, and of a repeated data member the last one counts).
  virtual void restart() = 0;
};

using Query = std::map<std::string, std::string>;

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

// A new libcurl transport: what a process makes once (makeSystemWorld) and what a Client or
// an exchange uses when the Context has none.
std::shared_ptr<HttpTransport> defaultTransport();

// `http` itself, or defaultTransport() when it is null.
std::shared_ptr<HttpTransport> transportOrDefault(std::shared_ptr<HttpTransport> http);

class Client {
 public:
  std::string baseUrl;
  std::string token;
  // The largest reply kept; a larger one is an error, refused as it arrives.
  std::uint64_t maxReplyBytes = kMaxReplyBytes;

  // timeout: the overall limit of one exchange. transport: nullptr for defaultTransport().
  Client(std::string baseURL, std::string token, std::chrono::milliseconds timeout = std::chrono::seconds(30),
         std::shared_ptr<HttpTransport> transport = nullptr);

  Result<APIResponse> get(const std::string& path, const Query* query = nullptr);
  // A GET whose data goes to `reader` as the body is parsed (the reply's data stays null).
  Result<APIResponse> get(const std::string& path, const Query* query, DataReader& reader);
  Result<APIResponse> post(const std::string& path, const std::optional<nlohmann::json>& body = std::nullopt);
  Result<APIResponse> put(const std::string& path, const nlohmann::json& body);
  Result<APIResponse> remove(const std::string& path);

  // POST with a body already serialised as JSON text, for bodies whose key order matters.
  Result<APIResponse> postRaw(const std::string& path, std::string jsonBody);

  Result<APIResponse> doRequest(const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body, const Query* query);

 private:
  // The exchange itself, with the body (if any) already serialised.
  Result<APIResponse> send(const std::string& method, const std::string& path,
                           std::optional<std::string> payload, const Query* query,
                           DataReader* reader = nullptr);

  std::chrono::milliseconds timeout_;
  std::shared_ptr<HttpTransport> transport_;
};

// transport: nullptr for the default; commands pass ctx.http.
Client makeClient(const Config& config, std::shared_ptr<HttpTransport> transport = nullptr);

}  // namespace kest
