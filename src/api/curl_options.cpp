/*
 * Applies certificate checks and proxy exclusions to a libcurl handle, and turns a failed call
 * into readable text. Neither function keeps state: the environment is consulted on every call.
 */
#include "api/curl_options.h"

#include <sys/stat.h>

#include "api/proxy_environment.h"

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CURLcode setTrustAndProxyOptions(const CurlLibrary& lib, CURL* handle) {
  // libcurl copies the strings it is given.
  const std::string noProxy = noProxyList(processEnv);
  const std::string certFile = processEnv("SSL_CERT_FILE");
  std::string certDir = processEnv("SSL_CERT_DIR");
  // With neither SSL_CERT_DIR nor the system directory present, libcurl's default certificate
  // paths stay in force unless SSL_CERT_FILE replaces the bundle.
  if (certDir.empty() && isDirectory(kSystemCertDir)) certDir = kSystemCertDir;

  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(handle, option, value);
  };
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!certFile.empty()) set(CURLOPT_CAINFO, certFile.c_str());
  if (!certDir.empty()) {
    set(CURLOPT_CAPATH, certDir.c_str());
    // A null path drops the default bundle, which would otherwise be parsed as well as the
    // directory.
    if (certFile.empty()) set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_NOPROXY, noProxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  return code;
}

std::string curlErrorText(const CurlLibrary& lib, CURLcode code, const char* errorBuffer) {
  // An empty buffer means libcurl left no detail, so the code's general text is used.
  std::string text = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(lib.easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace kest
