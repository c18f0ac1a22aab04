#include "api/curl_transport.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

#include "api/curl_options.h"
#include "api/origin.h"
#include "core/ascii.h"
#include "core/interrupt.h"
#include "util/parse_int.h"

namespace kest {
namespace {

constexpr long kMaxRedirects = 10;

bool isFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parseLength(std::string_view text) {
  text = trimBlanks(text);
  if (text.size() > 19) return std::nullopt;
  return parseInt<std::uint64_t>(text, Sign::None);
}

// What one exchange collects from curl's callbacks. libcurl hands over the header lines of
// every reply it reads: interim 1xx replies and the redirects it follows come before the
// final reply, whose head alone reaches the receiver.
struct Exchange {
  const CurlLibrary& lib;
  CURL* handle;
  HttpReceiver& receiver;
  std::chrono::milliseconds drainAfterStop;
  HttpHead head;  // the head being read (the final one once headDone)
  bool hasLocation = false;
  bool headDone = false;
  bool stopped = false;      // the receiver ended the exchange
  bool interrupted = false;  // Ctrl-C inside an interrupt scope ended it
  std::optional<std::chrono::steady_clock::time_point> drainingSince;
  std::optional<std::string> callbackFailure;  // what a receiver threw
  // Where the exchange began, where its last request went and what it sends: what decides
  // which redirects may be followed (checkRequest).
  std::optional<Origin> start;
  std::optional<Origin> previous;
  std::string method;
  bool resendsRequest = false;         // a request other than GET or HEAD, or one with a body
  std::optional<std::string> refusal;  // why a redirect was not followed

  // The refusal of a redirect that REDIR_PROTOCOLS stopped on its way from https to http.
  std::optional<std::string> downgradeRefused() const {
    char* current = nullptr;
    if (lib.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr)
      return std::nullopt;
    const std::optional<Origin> next = originOf(current);
    if (!start || start->scheme != "https" || !next || next->scheme != "http") return std::nullopt;
    return "refusing a redirect from https to http: " + withoutQuery(current);
  }

  // Before each request is sent, the first and every redirect followed: no step from https down
  // to http, and a request that sends something (a POST, a body) goes only to the origin it was
  // meant for (a 307 or 308 would send it on unchanged; a 301, 302 or 303 would take the reply
  // of a server the user never named for its answer). Returns false to stop, with the refusal set.
  bool checkRequest() {
    char* current = nullptr;
    if (lib.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr)
      return true;
    const std::optional<Origin> next = originOf(current);
    if (previous && next && previous->scheme == "https" && next->scheme == "http") {
      refusal = "refusing a redirect from https to http: " + withoutQuery(current);
    } else if (resendsRequest && start && next != start) {
      refusal = "refusing to re-send a " + method + " request to another origin: " + withoutQuery(current);
    }
    if (refusal) return false;
    previous = next;
    return true;
  }

  // The receiver wants no more: the rest of the body is dropped for a while, or the transfer
  // ends now. Returns whether the transfer goes on.
  bool stop() {
    stopped = true;
    if (drainAfterStop.count() > 0) drainingSince = std::chrono::steady_clock::now();
    return drainingSince.has_value();
  }

  // The final head is complete: hands it over, once.
  void deliverHead() {
    headDone = true;
    if (!receiver.onHead(head)) stop();
  }

  void headerLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
      head = HttpHead{};
      hasLocation = false;
      auto space = line.find(' ');
      if (space != std::string_view::npos)
        head.status = parseLeadingInt<long>(line.substr(space + 1), Sign::None).value_or(0);
    } else if (startsWithNoCase(line, "location:")) {
      hasLocation = true;
    } else if (startsWithNoCase(line, "content-type:")) {
      head.contentType = std::string(trimBlanks(line.substr(13)));
    } else if (startsWithNoCase(line, "www-authenticate:")) {
      head.wwwAuthenticate = std::string(trimBlanks(line.substr(17)));
    } else if (startsWithNoCase(line, "content-length:")) {
      head.contentLength = parseLength(line.substr(15));
    } else if (line == "\r\n" || line == "\n") {
      const bool interim = head.status < 200;
      const bool followed = isFollowedRedirect(head.status) && hasLocation;
      if (!interim && !followed && !headDone) deliverHead();
    }
  }

  // A body without the end of a head seen (a reply libcurl read in a form the line reading
  // above does not follow): its head is what libcurl reports.
  void headFromLibcurl() {
    long status = 0;
    lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    head.status = status;
    char* type = nullptr;
    if (lib.easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
      head.contentType = std::string(trimBlanks(type));
  }
};

// A callback's return value: the length to go on, 0 to end the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (ex->stopped) return ex->drainingSince ? length : 0;
  try {
    ex->headerLine(std::string_view(data, length));
  } catch (const std::exception& e) {
    ex->callbackFailure = e.what();
    return 0;
  }
  return !ex->stopped || ex->drainingSince ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (ex->stopped) return ex->drainingSince ? length : 0;
  try {
    if (!ex->headDone) {
      ex->headFromLibcurl();
      ex->deliverHead();
      if (ex->stopped) return ex->drainingSince ? length : 0;
    }
    if (!ex->receiver.onBody(std::string_view(data, length))) return ex->stop() ? length : 0;
  } catch (const std::exception& e) {
    ex->callbackFailure = e.what();
    return 0;
  }
  return length;
}

// Ends the transfer at Ctrl-C inside an interrupt scope (outside one, Ctrl-C ends the process
// as it always did), and a drain that lasts too long (a stream that goes on after its receiver
// stopped). libcurl calls it about once a second while nothing arrives, more often otherwise.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (interrupt::active() && interrupt::pending()) {
    ex->interrupted = !ex->stopped;  // a drain after the receiver had all it wanted just ends
    return 1;
  }
  if (ex->drainingSince && std::chrono::steady_clock::now() - *ex->drainingSince >= ex->drainAfterStop)
    return 1;
  return 0;
}

int onPrerequest(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->checkRequest() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// A request that carries the API token over plain http to another machine is not sent.
Status checkCredentials(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (equalsNoCase(name, "Authorization")) return checkTokenDestination(request.url);
  }
  return Status::success();
}

struct HeaderList {
  const CurlLibrary& lib;
  curl_slist* list = nullptr;
  ~HeaderList() {
    if (list != nullptr) lib.slist_free_all(list);
  }
  bool add(const std::string& line) {
    curl_slist* next = lib.slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// The options of every exchange: the URL, the error buffer, the overall time limit,
// redirects, no signals, certificates and proxies. Returns the first failure.
CURLcode setCommonOptions(const CurlLibrary& lib, CURL* handle, const HttpRequest& request,
                          char* errorBuffer) {
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // From https a redirect to http is refused before anything connects there (checkRequest
  // refuses it for every other start too).
  set(CURLOPT_REDIR_PROTOCOLS_STR, startsWithNoCase(request.url, "https://") ? "https" : "http,https");
  // Custom Authorization headers go only to the host of the original URL (curl's rule:
  // same scheme, host and port); spelled out so it never depends on a default.
  set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  if (code == CURLE_OK) code = setTrustAndProxyOptions(lib, handle);
  return code;
}

// The method and the body.
CURLcode setMethod(const CurlLibrary& lib, CURL* handle, const HttpRequest& request) {
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(handle, option, value);
  };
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
  return code;
}

Error interruptedError() { return Error{"interrupted", ErrorKind::Interrupted}; }

}  // namespace

CurlTransport::CurlTransport(Loader loader) : loader_(std::move(loader)) {}

CurlTransport::~CurlTransport() {
  if (handle_ != nullptr) lib_->easy_cleanup(handle_);
}

std::shared_ptr<HttpTransport> defaultTransport() { return std::make_shared<CurlTransport>(); }

Result<HttpOutcome> CurlTransport::exchange(const HttpRequest& request, HttpReceiver& receiver) {
  // A value with a line break would add headers of its own: such a request is not sent.
  for (const auto& [name, value] : request.headers) {
    if (hasControlByte(name) || hasControlByte(value)) return Error{"invalid header field in request"};
  }
  if (Status sendable = checkCredentials(request); !sendable) return sendable.error();
  auto loaded = loader_();
  if (!loaded) return loaded.error();
  const CurlLibrary& lib = **loaded;

  // The kept handle, or one for this exchange alone when it is busy (a flag rather than a
  // mutex: the caller busy with it may be this very thread, inside a receiver).
  bool expected = false;
  const bool kept = busy_.compare_exchange_strong(expected, true);
  CURL* h = nullptr;
  if (kept) {
    if (handle_ == nullptr) {
      handle_ = lib.easy_init();
      lib_ = &lib;
    }
    h = handle_;
  } else {
    h = lib.easy_init();
  }
  // The kept handle must not keep pointers into this frame (error buffer, header list,
  // callbacks' data) once the exchange is over; a handle of its own goes with it.
  struct Release {
    const CurlLibrary& lib;
    CURL* h;
    bool kept;
    std::atomic<bool>& busy;
    ~Release() {
      if (kept) {
        if (h != nullptr) lib.easy_reset(h);
        busy = false;
      } else if (h != nullptr) {
        lib.easy_cleanup(h);
      }
    }
  } release{lib, h, kept, busy_};
  if (h == nullptr) return Error{"cannot create a curl handle"};

  HeaderList headers{lib};
  for (const auto& [name, value] : request.headers) {
    if (!headers.add(name + ": " + value)) return Error{"out of memory"};
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!headers.add("Expect:")) return Error{"out of memory"};

  char errorBuffer[CURL_ERROR_SIZE] = {};
  Exchange ex{lib, h, receiver, request.drainAfterStop};
  ex.start = originOf(request.url);
  ex.method = request.method;
  ex.resendsRequest = request.body.has_value() || (request.method != "GET" && request.method != "HEAD");
  CURLcode code = setCommonOptions(lib, h, request, errorBuffer);
  if (code == CURLE_OK) code = setMethod(lib, h, request);
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = lib.easy_setopt(h, option, value);
  };
  set(CURLOPT_HTTPHEADER, headers.list);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&ex));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&ex));
  set(CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(onProgress));
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&ex));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_PREREQFUNCTION, static_cast<curl_prereq_callback>(onPrerequest));
  set(CURLOPT_PREREQDATA, static_cast<void*>(&ex));
  if (code != CURLE_OK) return Error{curlErrorText(lib, code, errorBuffer)};

  if (interrupt::active() && interrupt::pending()) return interruptedError();
  code = lib.easy_perform(h);
  // Whatever had arrived, the user stopped the exchange: no failure to report.
  if (ex.interrupted) return interruptedError();
  if (ex.refusal) return Error{*ex.refusal};
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    if (auto downgrade = ex.downgradeRefused()) return Error{*downgrade};
  }
  if (ex.callbackFailure && !ex.headDone) return Error{*ex.callbackFailure};
  if (code != CURLE_OK && !ex.stopped && !ex.callbackFailure && !ex.headDone)
    return Error{curlErrorText(lib, code, errorBuffer)};
  if (!ex.headDone) {
    // The transfer ended well without a head seen to its end (a reply without a body whose
    // head the line reading above did not follow): libcurl's report of it.
    ex.headFromLibcurl();
    if (ex.head.status == 0) return Error{"no reply"};
    ex.deliverHead();
  }
  HttpOutcome outcome;
  outcome.head = ex.head;
  outcome.stopped = ex.stopped;
  if (ex.callbackFailure) {
    outcome.readError = *ex.callbackFailure;
  } else if (code != CURLE_OK && !ex.stopped) {
    outcome.readError = curlErrorText(lib, code, errorBuffer);
  }
  return outcome;
}

}  // namespace kest
