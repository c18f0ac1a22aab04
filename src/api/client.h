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
#include "core/http_transport.h"
#include "core/result.h"

namespace kest {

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

}  // namespace kest
