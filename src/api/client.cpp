#include "api/client.h"

#include <exception>
#include <new>
#include <string_view>

#include "api/envelope.h"
#include "api/url.h"
#include "console/sanitize.h"
#include "core/ascii.h"
#include "core/version.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

std::string userAgent() {
  return "kest-container/" + std::string(kVersion) + " (" + std::string(kBuildOS) + "/" +
         std::string(kBuildArch) + ")";
}

// An HTTP method must be a token (RFC 9110): letters, digits and a few marks.
bool isValidMethod(std::string_view method) {
  // The loop below would let an empty method through.
  if (method.empty()) return false;
  for (char c : method) {
    // Spelled out as ranges because isalnum depends on the locale.
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<HttpTransport> transportOrDefault(std::shared_ptr<HttpTransport> http) {
  return http ? std::move(http) : defaultTransport();
}

namespace {

// The data as the shape asks; `data` is moved from when it passes.
Result<nlohmann::json> checkedData(const std::optional<std::string>& unreadable, json& data,
                                   DataShape shape) {
  if (unreadable) return Error{"invalid response: " + *unreadable};
  const bool wantsObject = shape == DataShape::Object || shape == DataShape::ObjectOrList;
  const bool wantsList = shape == DataShape::List || shape == DataShape::ObjectOrList;
  if (shape == DataShape::Any || (wantsObject && data.is_object()) || (wantsList && data.is_array()))
    return std::move(data);
  if (data.is_null()) return wantsObject ? json::object() : json::array();
  const char* expected = shape == DataShape::Object ? "an object"
                         : shape == DataShape::List ? "a list"
                                                    : "an object or a list";
  return Error{std::string("invalid response: expected ") + expected + " as data, found " +
               decode::typeName(data)};
}

}  // namespace

Result<nlohmann::json> APIResponse::decodeData(DataShape shape) const {
  json copy = data;
  return checkedData(unreadable, copy, shape);
}

Result<nlohmann::json> APIResponse::takeData(DataShape shape) { return checkedData(unreadable, data, shape); }

Client::Client(std::string baseURL, std::string token, std::chrono::milliseconds timeout,
               std::shared_ptr<HttpTransport> transport)
    : baseUrl(std::move(baseURL)),
      token(std::move(token)),
      timeout_(timeout),
      transport_(transport ? std::move(transport) : defaultTransport()) {}

Result<APIResponse> Client::get(const std::string& path, const Query* query) {
  return doRequest("GET", path, std::nullopt, query);
}

Result<APIResponse> Client::get(const std::string& path, const Query* query, DataReader& reader) {
  return send("GET", path, std::nullopt, query, &reader);
}

Result<APIResponse> Client::post(const std::string& path, const std::optional<nlohmann::json>& body) {
  return doRequest("POST", path, body, nullptr);
}

Result<APIResponse> Client::put(const std::string& path, const nlohmann::json& body) {
  return doRequest("PUT", path, body, nullptr);
}

Result<APIResponse> Client::remove(const std::string& path) {
  return doRequest("DELETE", path, std::nullopt, nullptr);
}

Result<APIResponse> Client::postRaw(const std::string& path, std::string jsonBody) {
  return send("POST", path, std::move(jsonBody), nullptr);
}

Result<APIResponse> Client::doRequest(const std::string& method, const std::string& path,
                                      const std::optional<nlohmann::json>& body, const Query* query) {
  // Stays empty when there is no body, so that the request carries none rather than an empty text.
  std::optional<std::string> payload;
  if (body) {
    // A failure to serialise becomes an Error, so callers have only the Result to check.
    try {
      payload = decode::dump(*body);
    } catch (const std::exception& e) {
      return Error{std::string("failed to marshal body: ") + e.what()};
    }
  }
  return send(method, path, std::move(payload), query);
}

Result<APIResponse> Client::send(const std::string& method, const std::string& path,
                                 std::optional<std::string> payload, const Query* query, DataReader* reader) {
  // Plain concatenation: a base URL ending in "/" gives "//" before the path.
  auto target = url::normalized(baseUrl + path, query);
  if (!target) return wrapError("invalid URL: ", target.error());

  if (!isValidMethod(method)) return Error{"failed to create request: invalid method " + url::quote(method)};
  // A token with a line break or other control byte would let a pasted value add headers of
  // its own; such a request is never sent (and the token is not echoed in the message).
  for (unsigned char c : token) {
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return Error{"request failed: invalid header field value for \"Authorization\""};
  }
  HttpRequest request;
  request.method = method;
  request.url = std::move(*target);
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Content-Type", "application/json");
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  request.headers.emplace_back("User-Agent", userAgent());
  request.body = std::move(payload);
  request.timeout = timeout_;
  request.maxReplyBytes = maxReplyBytes;

  auto exchanged = transport_->perform(request);
  if (!exchanged)
    return Error{sanitizeText("request failed: " + exchanged.error().message), exchanged.error().kind};
  const HttpReply& reply = *exchanged;
  if (reply.readError) return Error{"failed to read response: " + sanitizeText(*reply.readError)};

  const long status = reply.status;
  const std::string& text = reply.body;
  if (status == 401) {
    return Error{"unauthorized: token expired or invalid. Run: kest-container login",
                 ErrorKind::Unauthorized};
  }
  if (status == 403) return Error{"forbidden: insufficient permissions"};
  if (status == 404) return Error{"not found", ErrorKind::NotFound};
  // The service's words in an error are printed by whoever gets it: made safe here, once.
  if (status == 422) {
    ParsedBody body = readEnvelope(text);
    if (body.isEnvelope && !body.response.message.empty())
      return Error{"validation error: " + sanitizeText(body.response.message)};
    return Error{"validation error: " + sanitizeText(text)};
  }
  if (status >= 500) return Error{"server error (" + std::to_string(status) + "): " + sanitizeText(text)};

  ParsedBody body = readEnvelope(text, reader);
  // Not wrapped in the envelope: the whole body is the data.
  if (!body.isEnvelope) body.response.status = "Success";
  APIResponse& envelope = body.response;
  // A reply that says it failed is a failure whatever its HTTP status, never empty data.
  if (status < 400 && !equalsNoCase(envelope.status, "error")) return std::move(envelope);
  const std::string& detail = envelope.message.empty() ? text : envelope.message;
  return Error{"API error (" + std::to_string(status) + "): " + sanitizeText(detail)};
}

}  // namespace kest
