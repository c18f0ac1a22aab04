// HTTP/1.1 over a plain TCP socket, for the API client's http:// exchanges (the local emulator,
// a service on the same machine). Written here rather than taken from libcurl because loading
// the shared libcurl costs a command more time than the whole exchange with a local service;
// https:// and proxied requests still go through libcurl.
//
// One exchange: the host resolved (IPv4 and IPv6), one connection per request
// ("Connection: close"), one deadline from request.timeout over connecting, sending and
// reading (0: none), redirects followed as libcurl follows them (at most 10; 303, and 301/302
// after a POST, become a GET without body; Authorization and Cookie go only to the first
// URL's scheme, host and port). A redirect to a URL this transport does not take is handed
// on. HttpReply.readError is set when the final reply's head arrived and its body then failed.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "api/client.h"

namespace kest {

class PlainHttpTransport : public HttpTransport {
 public:
  // Continues an exchange at a URL this transport does not take, with the redirects it may
  // still follow.
  using Handoff = std::function<Result<HttpReply>(const HttpRequest& request, long redirectsLeft)>;

  // Whether a URL this transport could take is to be taken (not one a proxy should see).
  using Accepts = std::function<bool(const std::string& url)>;

  static constexpr long kMaxRedirects = 10;

  // accepts: nullptr to take every URL takes() allows.
  explicit PlainHttpTransport(Handoff handoff, Accepts accepts = nullptr);

  // An http:// URL without user name or password, which this transport can take.
  static bool takes(std::string_view url);

  Result<HttpReply> perform(const HttpRequest& request) override;

 private:
  Handoff handoff_;
  Accepts accepts_;
};

}  // namespace kest
