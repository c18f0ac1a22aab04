#include "api/curl_transport.h"

#include "api/proxy_environment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";
constexpr long kMaxRedirects = 10;

// What one exchange collects from curl's callbacks.
struct Exchange {
  std::string body;
  long headCode = 0;  // status of the response whose head is being read
  bool headHasLocation = false;
  bool finalHeadDone = false;  // the head of the response that is handed back has arrived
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

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->body.append(data, size * count);
  ex->finalHeadDone = true;
  return size * count;
}

// Tells the head of the final response from those of redirects and interim (1xx) replies,
// so that a failure after it counts as a failure to read the body.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    ex->headHasLocation = false;
    ex->headCode = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
        if (code > 999) break;
      }
      ex->headCode = code;
    }
  } else if (startsWithNoCase(line, "location:")) {
    ex->headHasLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    bool interim = ex->headCode < 200;
    bool redirect = isFollowedRedirect(ex->headCode) && ex->headHasLocation;
    if (!interim && !redirect) ex->finalHeadDone = true;
  }
  return size * count;
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

struct HeaderList {
  const CurlLibrary* lib;
  curl_slist* list = nullptr;
  ~HeaderList() {
    if (list != nullptr) lib->slist_free_all(list);
  }
  bool add(const std::string& line) {
    curl_slist* next = lib->slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

}  // namespace

CurlTransport::CurlTransport(Loader loader) : loader_(std::move(loader)) {}

CurlTransport::~CurlTransport() {
  if (handle_ != nullptr) lib_->easy_cleanup(handle_);
}

Result<HttpReply> CurlTransport::perform(const HttpRequest& request) {
  return perform(request, kMaxRedirects);
}

Result<HttpReply> CurlTransport::perform(const HttpRequest& request, long maxRedirects) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lib_ == nullptr) {
    auto lib = loader_();
    if (!lib) return lib.error();
    lib_ = *lib;
  }
  if (handle_ == nullptr) {
    handle_ = lib_->easy_init();
    if (handle_ == nullptr) return Error{"cannot create a curl handle"};
  }

  const CurlLibrary& lib = *lib_;
  CURL* h = handle_;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Exchange ex;
  HeaderList headers{lib_};
  // The handle must not keep pointers into this frame (error buffer, header list, callbacks'
  // data) once the exchange is over.
  struct ResetOnExit {
    const CurlLibrary& lib;
    CURL* h;
    ~ResetOnExit() { lib.easy_reset(h); }
  } resetOnExit{lib, h};
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(h, option, value);
  };

  for (const auto& [name, value] : request.headers) {
    if (!headers.add(name + ": " + value)) return Error{"out of memory"};
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!headers.add("Expect:")) return Error{"out of memory"};

  std::string noProxy = noProxyList(processEnv);
  std::string certFile = envValue("SSL_CERT_FILE");
  std::string certDir = envValue("SSL_CERT_DIR");
  if (certDir.empty() && isDirectory(kSystemCertDir)) certDir = kSystemCertDir;

  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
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
    if (certFile.empty()) set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  set(CURLOPT_NOPROXY, noProxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPHEADER, headers.list);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));

  static const std::string kNoBody;
  const std::string& body = request.body ? *request.body : kNoBody;
  if (request.method == "GET" && !request.body) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD" && !request.body) {
    set(CURLOPT_NOBODY, 1L);
  } else {
    // POST keeps curl's own handling of 301/302/303 (the redirected request is a GET).
    if (request.method == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body || request.method == "POST") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      set(CURLOPT_POSTFIELDS, body.c_str());
    }
  }
  if (code != CURLE_OK) {
    std::string message = errorBuffer[0] != '\0' ? std::string(errorBuffer) : lib.easy_strerror(code);
    return Error{trimEnd(message)};
  }

  code = lib.easy_perform(h);
  HttpReply reply;
  lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(ex.body);
  if (code != CURLE_OK) {
    std::string message = errorBuffer[0] != '\0' ? std::string(errorBuffer) : lib.easy_strerror(code);
    message = trimEnd(message);
    if (!ex.finalHeadDone) return Error{message};
    reply.readError = message;
  }
  return reply;
}

}  // namespace kest
