// The HttpTransport of the tool, on libcurl (loaded on the first request, not before).
#pragma once
#include <atomic>
#include <functional>

#include "api/client.h"
#include "api/curl_library.h"

namespace kest {

// Every exchange: the request's overall time limit; redirects followed (at most 10, http and
// https only, the Authorization header never sent to another host: curl's rule of same scheme,
// host and port), but never from https to http, and never for a request other than GET or
// HEAD (or one with a body) to another origin: those end with an error and nothing sent there.
// A request with an Authorization header for plain http to a host that is not this machine is
// refused before anything is sent (api/origin.h); proxies from the environment (http_proxy, https_proxy,
// all_proxy, no_proxy), loopback addresses never proxied; certificates verified. SSL_CERT_FILE names the CA
// bundle; otherwise TLS reads the hashed directory SSL_CERT_DIR or /etc/ssl/certs, far cheaper than parsing
// the whole bundle file. Header values with a control byte are never sent. A receiver that stops early ends
// the transfer, or with request.drainAfterStop lets the rest of the body be read and dropped for that long
// (see HttpRequest).
//
// One easy handle is kept for the life of the transport and reset after each exchange: its
// connections, DNS entries and TLS sessions survive the reset, so the second and later
// requests to a host (in the shell, in the chat) reuse the connection. An exchange that finds
// the handle busy (another thread, or a receiver that calls the transport again) takes a
// handle of its own for that one exchange.
class CurlTransport : public HttpTransport {
 public:
  using Loader = std::function<Result<const CurlLibrary*>()>;

  // loader: where libcurl comes from; the default is the process-wide curlLibrary().
  explicit CurlTransport(Loader loader = curlLibrary);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override;

 private:
  Loader loader_;
  std::atomic<bool> busy_{false};  // the kept handle is in use
  const CurlLibrary* lib_ = nullptr;
  CURL* handle_ = nullptr;
};

}  // namespace kest
