// The libcurl HttpTransport behind defaultTransport().
#pragma once
#include <functional>
#include <mutex>

#include "api/client.h"
#include "api/curl_library.h"

namespace kest {

// Performs requests with one reusable easy handle (kept connections are reused between the
// calls of one command; the options are reset after each exchange). Loads libcurl on the
// first request, not before.
//
// Each exchange: the request's overall time limit, redirects followed (at most 10, http and
// https only, the Authorization header never sent to another host), proxies from the
// environment (loopback addresses are never proxied), certificates verified. SSL_CERT_FILE
// names the CA bundle; otherwise TLS reads the hashed directory /etc/ssl/certs (or
// SSL_CERT_DIR), which is far cheaper than parsing the whole bundle file.
class CurlTransport : public HttpTransport {
 public:
  using Loader = std::function<Result<const CurlLibrary*>()>;

  // loader: where libcurl comes from; the default is the process-wide curlLibrary().
  explicit CurlTransport(Loader loader = curlLibrary);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<HttpReply> perform(const HttpRequest& request) override;
  // The same with another limit on the redirects followed (the rest of an exchange whose
  // first redirects another transport followed).
  Result<HttpReply> perform(const HttpRequest& request, long maxRedirects);

 private:
  Loader loader_;
  std::mutex mutex_;
  const CurlLibrary* lib_ = nullptr;
  CURL* handle_ = nullptr;
};

}  // namespace kest
