#include "update/download.h"

#include "api/curl_exchange.h"
#include "api/curl_library.h"

namespace kest {
namespace {

constexpr long kMaxRedirects = 10;

struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  DownloadOutcome outcome;
  std::optional<std::string> sinkError;
  bool notOk = false;  // the final status is not 200: its body is not wanted
  HeadTracker heads;   // a failure after the final head is a failure to read the body
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->heads.feed(std::string_view(data, size * count));
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->heads.bodyArrived();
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
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl.easy_setopt(h, option, value);
  };
  code = setCommonOptions(curl, h, url, limit, kMaxRedirects, errorBuffer);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  if (code != CURLE_OK) {
    return Error{curlErrorText(curl, code, errorBuffer)};
  }

  code = curl.easy_perform(h);
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.outcome.status);
  if (code == CURLE_OK || t.notOk) return t.outcome;
  if (t.sinkError) {
    t.outcome.bodyError = std::move(t.sinkError);
    return t.outcome;
  }
  std::string message = curlErrorText(curl, code, errorBuffer);
  if (!t.heads.finalHeadDone()) return Error{message};
  t.outcome.bodyError = message;
  return t.outcome;
}

}  // namespace kest
