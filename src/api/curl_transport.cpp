#include "api/curl_transport.h"

#include <string_view>

#include "api/curl_exchange.h"

namespace kest {
namespace {

constexpr long kMaxRedirects = 10;

// What one exchange collects from curl's callbacks.
struct Exchange {
  std::string body;
  HeadTracker heads;  // a failure after the final head is a failure to read the body
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->body.append(data, size * count);
  ex->heads.bodyArrived();
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  static_cast<Exchange*>(user)->heads.feed(std::string_view(data, size * count));
  return size * count;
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

  code = setCommonOptions(lib, h, request.url, request.timeout, maxRedirects, errorBuffer);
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
  if (code != CURLE_OK) return Error{curlErrorText(lib, code, errorBuffer)};

  code = lib.easy_perform(h);
  HttpReply reply;
  lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(ex.body);
  if (code != CURLE_OK) {
    std::string message = curlErrorText(lib, code, errorBuffer);
    if (!ex.heads.finalHeadDone()) return Error{message};
    reply.readError = message;
  }
  return reply;
}

}  // namespace kest
