// What every libcurl connection of the tool shares: how certificates are verified, which proxy
// carries it, and how a failure reads. The HTTP transport and the terminal's raw connection both
// take them from here, so SSL_CERT_FILE or a proxy setting means the same everywhere.
#pragma once
#include <string>

#include "api/curl_library.h"

namespace kest {

// Certificates verified (peer and host name); SSL_CERT_FILE names the CA bundle, otherwise TLS
// reads the hashed directory SSL_CERT_DIR or /etc/ssl/certs, far cheaper than parsing the whole
// bundle file. Proxies from the environment as libcurl reads them (http_proxy, https_proxy,
// all_proxy), with loopback addresses added to no_proxy. Returns the first failure.
CURLcode setTrustAndProxyOptions(const CurlLibrary& lib, CURL* handle);

// libcurl's message for a failed call: the error buffer's text, else the code's.
std::string curlErrorText(const CurlLibrary& lib, CURLcode code, const char* errorBuffer);

}  // namespace kest
