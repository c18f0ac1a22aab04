#include "ai/ai_http.h"

#include "api/curl_exchange.h"
#include "api/curl_library.h"
#include "api/url.h"
#include "core/ascii.h"

namespace kest {
namespace {

constexpr long kMaxRedirects = 10;

struct Exchange {
  AIHttpReceiver& receiver;
  HeadTracker heads;
  AIHttpHead head;  // the head being read (the final one once its end has been seen)
  bool stopped = false;
};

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
  if (line.substr(0, 5) == "HTTP/") ex->head.contentType.clear();
  if (startsWithNoCase(line, "content-type:"))
    ex->head.contentType = std::string(trimBlanks(line.substr(13)));
  if (ex->heads.feed(line)) {
    ex->head.status = ex->heads.status();
    if (!ex->receiver.onHead(ex->head)) {
      ex->stopped = true;
      return 0;  // ends the transfer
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
  code = setCommonOptions(lib, h, request.url, request.timeout, kMaxRedirects, errorBuffer);
  set(CURLOPT_HTTPHEADER, handle.headers);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  set(CURLOPT_POSTFIELDS, request.body.c_str());
  if (code != CURLE_OK) {
    return fail(curlErrorText(lib, code, errorBuffer));
  }

  code = lib.easy_perform(h);
  AIHttpOutcome outcome;
  outcome.head = ex.head;
  outcome.stopped = ex.stopped;
  if (ex.stopped) return outcome;
  if (code != CURLE_OK) {
    std::string message = curlErrorText(lib, code, errorBuffer);
    if (!ex.heads.finalHeadDone()) return fail(message);
    outcome.readError = message;
  } else if (!ex.heads.finalHeadDone()) {
    return fail("no reply");
  }
  return outcome;
}

}  // namespace kest
