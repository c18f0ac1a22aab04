/*
 * Prepares a libcurl handle for an HTTP exchange, words its failures and finds where the final
 * reply's head ends. HeadTracker::feed expects header lines in arrival order: a status line starts
 * a new head, a Location line is remembered, and the blank line decides from both whether that
 * head is final.
 */
#include "api/curl_exchange.h"

#include <sys/stat.h>

#include "api/proxy_environment.h"
#include "core/ascii.h"

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A 300 or 304 is not listed, so it counts as final even with a Location header.
bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

CURLcode setCommonOptions(const CurlLibrary& lib, CURL* handle, const std::string& url,
                          std::chrono::milliseconds timeout, long maxRedirects, char* errorBuffer) {
  // libcurl copies the strings it is given.
  const std::string noProxy = noProxyList(processEnv);
  const std::string certFile = processEnv("SSL_CERT_FILE");
  std::string certDir = processEnv("SSL_CERT_DIR");
  // Only the fallback directory is checked for existence; a value from SSL_CERT_DIR is passed on
  // as it stands.
  if (certDir.empty() && isDirectory(kSystemCertDir)) certDir = kSystemCertDir;

  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, maxRedirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Custom Authorization headers go only to the host of the original URL (curl's rule:
  // same scheme, host and port); spelled out so it never depends on a default.
  set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!certFile.empty()) set(CURLOPT_CAINFO, certFile.c_str());
  if (!certDir.empty()) {
    set(CURLOPT_CAPATH, certDir.c_str());
    // Clears libcurl's default bundle path, so the bundle is not loaded beside the directory. When
    // SSL_CERT_FILE is set, both the file and the directory apply.
    if (certFile.empty()) set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_NOPROXY, noProxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  return code;
}

std::string curlErrorText(const CurlLibrary& lib, CURLcode code, const char* errorBuffer) {
  // The first byte of the buffer picks the source, so callers must zero it before the call that
  // may fail.
  std::string text = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(lib.easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// For a 301 with Location followed by a 200, the first blank line gives false and the second true.
// finalHeadDone_ is not reset by a new status line, which keeps a later blank line from reporting
// again.
bool HeadTracker::feed(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    hasLocation_ = false;
    status_ = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
        // Stops a long run of digits before it can overflow code.
        if (code > 999) break;
      }
      status_ = code;
    }
  } else if (startsWithNoCase(line, "location:")) {
    hasLocation_ = true;
  } else if (line == "\r\n" || line == "\n") {
    // Status 0, from a status line without a readable code, counts as interim too.
    const bool interim = status_ < 200;
    const bool redirect = isFollowedRedirect(status_) && hasLocation_;
    if (!interim && !redirect && !finalHeadDone_) {
      finalHeadDone_ = true;
      return true;
    }
  }
  return false;
}

}  // namespace kest
