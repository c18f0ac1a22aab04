// The one client through which commands talk to the service's REST API.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace kest {

struct Config;

struct PaginationMeta {
  long long CurrentPage = 0;
  long long From = 0;
  long long LastPage = 0;
  long long PerPage = 0;
  long long To = 0;
  long long Total = 0;
};

// The reply envelope. Data is kept undecoded, as raw JSON text (or the raw body when the
// reply was not an envelope); callers decode it with decodeData().
struct APIResponse {
  std::string Status;
  std::string Message;
  std::string Data;
  std::optional<PaginationMeta> Meta;
  std::optional<std::string> Errors;

  // Data parsed as JSON; a discarded value (is_discarded()) when it is not JSON.
  nlohmann::json decodeData() const;
};

using Query = std::map<std::string, std::string>;

// One HTTP exchange as the transport sees it.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{30000};
};

struct HttpReply {
  long status = 0;
  std::string body;
  // Set when the reply's status and headers arrived but reading its body then failed
  // (connection lost, time limit); body holds what was read.
  std::optional<std::string> readError;
};

// The network stack behind the client. The real one loads libcurl only when first used.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpReply> perform(const HttpRequest& request) = 0;
};

// The default transport: plain http:// over a socket of its own, the rest through libcurl.
std::shared_ptr<HttpTransport> defaultTransport();

class Client {
 public:
  std::string BaseURL;
  std::string Token;

  // timeout: the overall limit of one exchange. transport: nullptr for defaultTransport().
  Client(std::string baseURL, std::string token, std::chrono::milliseconds timeout = std::chrono::seconds(30),
         std::shared_ptr<HttpTransport> transport = nullptr);

  Result<APIResponse> Get(const std::string& path, const Query* query = nullptr);
  Result<APIResponse> Post(const std::string& path, const std::optional<nlohmann::json>& body = std::nullopt);
  Result<APIResponse> Put(const std::string& path, const nlohmann::json& body);
  Result<APIResponse> Delete(const std::string& path);

  // POST with a body already serialised as JSON text, for bodies whose key order matters.
  Result<APIResponse> PostRaw(const std::string& path, std::string jsonBody);

  Result<APIResponse> doRequest(const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body, const Query* query);

 private:
  // The exchange itself, with the body (if any) already serialised.
  Result<APIResponse> send(const std::string& method, const std::string& path,
                           std::optional<std::string> payload, const Query* query);

  std::chrono::milliseconds timeout_;
  std::shared_ptr<HttpTransport> transport_;
};

// transport: nullptr for the default; commands pass ctx.http.
Client NewClient(const Config& config, std::shared_ptr<HttpTransport> transport = nullptr);

}  // namespace kest
