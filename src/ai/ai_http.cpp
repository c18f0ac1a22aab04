#include "ai/ai_http.h"

#include <sys/stat.h>

#include <cstdlib>

#include "api/curl_library.h"
#include "api/url.h"

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";
constexpr long kMaxRedirects = 10;

struct Exchange {
  AIHttpReceiver& receiver;
  AIHttpHead head;  // the head being read (the final one once headDone)
  bool headHasLocation = false;
  bool headDone = false;
  bool stopped = false;
};

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Reads each head; the blank line that ends the final one (not an interim 1xx reply, not a
// redirect being followed) hands it to the receiver.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.substr(0, 5) == "HTTP/") {
    ex->head = AIHttpHead{};
    ex->headHasLocation = false;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      long code = 0;
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
        if (code > 999) break;
      }
      ex->head.status = code;
    }
  } else if (startsWithNoCase(line, "content-type:")) {
    ex->head.contentType = std::string(trimBlanks(line.substr(13)));
  } else if (startsWithNoCase(line, "location:")) {
    ex->headHasLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    bool interim = ex->head.status < 200;
    bool redirect = isFollowedRedirect(ex->head.status) && ex->headHasLocation;
    if (!interim && !redirect && !ex->headDone) {
      ex->headDone = true;
      if (!ex->receiver.onHead(ex->head)) {
        ex->stopped = true;
        return 0;  // ends the transfer
      }
    }
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (ex->stopped) return 0;
  if (!ex->receiver.onBody(std::string_view(data, length))) {
    ex->stopped = true;
    return 0;
  }
  return length;
}

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

// Owns the handle and the header list for one exchange.
struct Handle {
  const CurlLibrary& lib;
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  ~Handle() {
    if (curl != nullptr) lib.easy_cleanup(curl);
    if (headers != nullptr) lib.slist_free_all(headers);
  }
  bool addHeader(const std::string& line) {
    curl_slist* next = lib.slist_append(headers, line.c_str());
    if (next == nullptr) return false;
    headers = next;
    return true;
  }
};

bool hasControlByte(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

Result<AIHttpOutcome> postStreaming(const AIHttpRequest& request, AIHttpReceiver& receiver) {
  const std::string prefix = "Post " + url::quote(request.url) + ": ";
  auto fail = [&](const std::string& reason) { return Error{prefix + reason}; };

  // A header value with a line break would add headers of its own: such a request is not sent.
  for (const auto& [name, value] : request.headers) {
    if (hasControlByte(value)) return fail("invalid header field value for " + url::quote(name));
  }
  auto loaded = curlLibrary();
  if (!loaded) return fail(loaded.error().message);
  const CurlLibrary& lib = **loaded;
  Handle handle{lib};
  handle.curl = lib.easy_init();
  if (handle.curl == nullptr) return fail("cannot create a curl handle");
  for (const auto& [name, value] : request.headers) {
    if (!handle.addHeader(name + ": " + value)) return fail("out of memory");
  }
  if (!handle.addHeader("Expect:")) return fail("out of memory");

  CURL* h = handle.curl;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Exchange ex{receiver};
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(h, option, value);
  };
  std::string noProxy = noProxyList();
  std::string certFile = envValue("SSL_CERT_FILE");
  std::string certDir = envValue("SSL_CERT_DIR");
  if (certDir.empty() && isDirectory(kSystemCertDir)) certDir = kSystemCertDir;

  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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
  set(CURLOPT_HTTPHEADER, handle.headers);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  set(CURLOPT_POSTFIELDS, request.body.c_str());
  if (code != CURLE_OK) {
    return fail(trimEnd(errorBuffer[0] != '\0' ? std::string(errorBuffer) : lib.easy_strerror(code)));
  }

  code = lib.easy_perform(h);
  AIHttpOutcome outcome;
  outcome.head = ex.head;
  outcome.stopped = ex.stopped;
  if (ex.stopped) return outcome;
  if (code != CURLE_OK) {
    std::string message =
        trimEnd(errorBuffer[0] != '\0' ? std::string(errorBuffer) : lib.easy_strerror(code));
    if (!ex.headDone) return fail(message);
    outcome.readError = message;
  } else if (!ex.headDone) {
    return fail("no reply");
  }
  return outcome;
}

}  // namespace kest
