// The transport behind defaultTransport(): plain http:// requests that no proxy takes go over
// the hand-written HTTP/1.1 client, so talking to a local service never loads libcurl;
// https://, proxied requests and the rest go through libcurl (loaded on first use).
#pragma once
#include <memory>

#include "api/client.h"
#include "api/curl_transport.h"
#include "api/plain_http_transport.h"
#include "api/proxy_environment.h"

namespace kest {

class DispatchingTransport : public HttpTransport {
 public:
  // env: where the proxy variables are read (the process environment by default).
  explicit DispatchingTransport(std::shared_ptr<CurlTransport> curl = std::make_shared<CurlTransport>(),
                                EnvLookup env = processEnv);

  // Whether a request to this URL goes over the plain transport.
  bool goesPlain(const std::string& url) const;

  Result<HttpReply> perform(const HttpRequest& request) override;

 private:
  std::shared_ptr<CurlTransport> curl_;
  EnvLookup env_;
  PlainHttpTransport plain_;
};

}  // namespace kest
