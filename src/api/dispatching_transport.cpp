/*
 * Picks one of two transports for each request by its URL alone. goesPlain() asks the parser of
 * the plain client first, then the proxy variables; a URL that fails either test goes to libcurl.
 */
#include "api/dispatching_transport.h"

#include "api/url.h"

namespace kest {

// plain_ keeps this object's address and asks goesPlain() again for redirect targets.
DispatchingTransport::DispatchingTransport(std::shared_ptr<CurlTransport> curl, EnvLookup env)
    : curl_(std::move(curl)),
      env_(std::move(env)),
      plain_([curl = curl_](const HttpRequest& request,
                            long redirectsLeft) { return curl->perform(request, redirectsLeft); },
             [this](const std::string& url) { return goesPlain(url); }) {}

bool DispatchingTransport::goesPlain(const std::string& url) const {
  if (!PlainHttpTransport::takes(url)) return false;
  auto parsed = url::parseURL(url);
  if (!parsed) return false;
  std::string_view host = parsed->host;
  if (!host.empty() && host.front() == '[') {
    // For "[::1]:8080" the bracket closes at 4, so three characters, "::1", remain.
    host = host.substr(1, host.find(']') - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return !httpProxyApplies(host, env_);
}

Result<HttpReply> DispatchingTransport::perform(const HttpRequest& request) {
  if (goesPlain(request.url)) return plain_.perform(request);
  return curl_->perform(request);
}

std::shared_ptr<HttpTransport> defaultTransport() { return std::make_shared<DispatchingTransport>(); }

}  // namespace kest
