#include "update/download.h"

#include <sys/stat.h>

#include <cstdlib>

#include "api/curl_library.h"

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";

struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  DownloadOutcome outcome;
  std::optional<std::string> sinkError;
  bool notOk = false;  // the final status is not 200: its body is not wanted
  long headCode = 0;   // status of the head being read
  bool headHasLocation = false;
  bool finalHeadDone = false;  // the head of the response handed back has arrived
};

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

// Follows the heads of redirects and interim replies, so that a failure after the final head
// is told apart from one before it.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    t->headHasLocation = false;
    t->headCode = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 1000; ++i) {
        code = code * 10 + (line[i] - '0');
      }
      t->headCode = code;
    }
  } else if (startsWithNoCase(line, "location:")) {
    t->headHasLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    bool interim = t->headCode < 200;
    bool redirect = isFollowedRedirect(t->headCode) && t->headHasLocation;
    if (!interim && !redirect) t->finalHeadDone = true;
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->finalHeadDone = true;
  long status = 0;
  t->lib->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    // Stops the transfer: the body of an error page is never read.
    t->notOk = true;
    return 0;
  }
  size_t n = size * count;
  if (auto error = (*t->sink)(std::string_view(data, n))) {
    t->sinkError = std::move(error);
    return 0;
  }
  t->outcome.bytes += n;
  return n;
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string noProxyList() {
  std::string list = envValue("no_proxy");
  if (list.empty()) list = envValue("NO_PROXY");
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.0/8,::1";
}

std::string trimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Result<DownloadOutcome> download(const std::string& url, std::chrono::milliseconds limit,
                                 const BodySink& sink) {
  auto lib = curlLibrary();
  if (!lib) return lib.error();
  const CurlLibrary& curl = **lib;
  CURL* h = curl.easy_init();
  if (h == nullptr) return Error{"cannot create a curl handle"};
  struct Cleanup {
    const CurlLibrary& curl;
    CURL* h;
    ~Cleanup() { curl.easy_cleanup(h); }
  } cleanup{curl, h};

  Transfer t;
  t.lib = &curl;
  t.handle = h;
  t.sink = &sink;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string noProxy = noProxyList();
  std::string certFile = envValue("SSL_CERT_FILE");
  std::string certDir = envValue("SSL_CERT_DIR");
  if (certDir.empty() && isDirectory(kSystemCertDir)) certDir = kSystemCertDir;

  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl.easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!certFile.empty()) set(CURLOPT_CAINFO, certFile.c_str());
  if (!certDir.empty()) {
    set(CURLOPT_CAPATH, certDir.c_str());
    if (certFile.empty()) set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_NOPROXY, noProxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  if (code != CURLE_OK) {
    return Error{trimEnd(errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl.easy_strerror(code))};
  }

  code = curl.easy_perform(h);
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.outcome.status);
  if (code == CURLE_OK || t.notOk) return t.outcome;
  if (t.sinkError) {
    t.outcome.bodyError = std::move(t.sinkError);
    return t.outcome;
  }
  std::string message = trimEnd(errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl.easy_strerror(code));
  if (!t.finalHeadDone) return Error{message};
  t.outcome.bodyError = message;
  return t.outcome;
}

}  // namespace kest
