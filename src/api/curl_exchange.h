// What every libcurl exchange of the tool has in common (the API transport, the AI stream and
// the update download): the options that make it safe and bounded, libcurl's error text, and
// telling the head of the final reply from those of interim replies and followed redirects.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "api/curl_library.h"

namespace kest {

// Sets the shared options on a fresh or reset handle: the URL, the error buffer, the overall
// time limit, redirects followed (at most `maxRedirects`, http and https only, Authorization
// never sent to another host), no signals, certificates verified (SSL_CERT_FILE names the CA
// bundle; otherwise the hashed directory SSL_CERT_DIR or /etc/ssl/certs, far cheaper than
// parsing the bundle), proxies from the environment with loopback never proxied. Returns the
// first failure.
CURLcode setCommonOptions(const CurlLibrary& lib, CURL* handle, const std::string& url,
                          std::chrono::milliseconds timeout, long maxRedirects, char* errorBuffer);

// libcurl's message for a failed call: the error buffer's text, else the code's.
std::string curlErrorText(const CurlLibrary& lib, CURLcode code, const char* errorBuffer);

// Follows the header lines of one exchange as libcurl hands them over.
class HeadTracker {
 public:
  // Returns true when `line` is the blank line that ends the final reply's head (not an
  // interim 1xx reply, not a redirect that is followed), the first time only.
  bool feed(std::string_view line);
  // The status of the head being read (the final one once finalHeadDone()).
  long status() const { return status_; }
  bool finalHeadDone() const { return finalHeadDone_; }
  // A body arrived, so the final head has too.
  void bodyArrived() { finalHeadDone_ = true; }

 private:
  long status_ = 0;
  bool hasLocation_ = false;
  bool finalHeadDone_ = false;
};

}  // namespace kest
