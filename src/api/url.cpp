#include "api/url.h"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "core/ascii.h"
#include "core/dynamic_library.h"
#include "util/join.h"
#include "util/parse_int.h"
#include "util/quote.h"

namespace kest::url {
namespace {

// libcurl's URL functions, resolved when the first URL is read (the same library the
// transport loads; neither needs the other's global initialisation for these).
struct CurlURLFunctions {
  static constexpr const char* kName = "libcurl";
  static constexpr const char* kSoname = "libcurl.so.4";

  decltype(&::curl_url) create = nullptr;
  decltype(&::curl_url_cleanup) cleanup = nullptr;
  decltype(&::curl_url_set) set = nullptr;
  decltype(&::curl_url_get) get = nullptr;
  decltype(&::curl_free) release = nullptr;
  decltype(&::curl_easy_escape) escape = nullptr;
  decltype(&::curl_easy_unescape) unescape = nullptr;
  decltype(&::curl_url_strerror) describe = nullptr;

  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("curl_url", create) && bind("curl_url_cleanup", cleanup) && bind("curl_url_set", set) &&
           bind("curl_url_get", get) && bind("curl_free", release) && bind("curl_easy_escape", escape) &&
           bind("curl_easy_unescape", unescape) && bind("curl_url_strerror", describe);
  }
};

Error parseError(std::string_view text, std::string_view reason) {
  return Error{"parse " + goQuote(text) + ": " + std::string(reason)};
}

// Why libcurl refused a URL, in the words of the client's other errors.
std::string reasonOf(const CurlURLFunctions& curl, CURLUcode code) {
  switch (code) {
    case CURLUE_BAD_SCHEME:
    case CURLUE_NO_SCHEME:
    case CURLUE_UNSUPPORTED_SCHEME:
      return "missing protocol scheme";
    case CURLUE_BAD_SLASHES:
    case CURLUE_NO_HOST:
      return "missing host";
    case CURLUE_BAD_HOSTNAME:
      return "invalid host name";
    case CURLUE_BAD_IPV6:
      return "invalid IPv6 address in host";
    case CURLUE_BAD_PORT_NUMBER:
      return "invalid port after host";
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
      return "invalid userinfo";
    case CURLUE_BAD_PATH:
      return "invalid path";
    case CURLUE_BAD_QUERY:
      return "invalid query";
    case CURLUE_BAD_FRAGMENT:
      return "invalid fragment";
    default: {
      std::string text = curl.describe(code);
      if (!text.empty()) text[0] = asciiLower(text[0]);
      return text;
    }
  }
}

// A curl_url handle and the library it came from.
class Handle {
 public:
  explicit Handle(const CurlURLFunctions& curl) : curl_(curl), url_(curl.create()) {}
  ~Handle() { curl_.cleanup(url_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Reads `text` as an absolute URL; the error of a refusal.
  Status parse(std::string_view text) {
    // libcurl reads these bytes as the end of the text or refuses them with another reason.
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) return parseError(text, "invalid control character in URL");
    }
    // "https:///x" names no host; libcurl would take "x" for it.
    if (const auto sep = text.find("://"); sep != std::string_view::npos && text.substr(sep + 3, 1) == "/")
      return parseError(text, "missing host");
    if (url_ == nullptr) return Error{"out of memory"};
    const std::string whole(text);
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_PATH_AS_IS;
    if (CURLUcode code = curl_.set(url_, CURLUPART_URL, whole.c_str(), flags); code != CURLUE_OK)
      return parseError(text, reasonOf(curl_, code));
    return Status::success();
  }

  // One part as libcurl holds it; nothing when the URL has none.
  std::optional<std::string> part(CURLUPart which) const {
    char* value = nullptr;
    if (curl_.get(url_, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string text(value);
    curl_.release(value);
    return text;
  }

  // Leaves the URL without the part.
  void clear(CURLUPart which) { curl_.set(url_, which, nullptr, 0); }

 private:
  const CurlURLFunctions& curl_;
  CURLU* url_;
};

bool isHex(char c) { return hexValue(c) >= 0; }

// Form decoding of a key or value: '+' is a blank, %XX the byte; nothing for a malformed escape.
std::optional<std::string> formDecoded(const CurlURLFunctions& curl, std::string_view text) {
  std::string plain(text);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == '+') plain[i] = ' ';
    if (plain[i] == '%' && (i + 2 >= plain.size() || !isHex(plain[i + 1]) || !isHex(plain[i + 2])))
      return std::nullopt;
  }
  int length = 0;
  char* decoded = curl.unescape(nullptr, plain.data(), static_cast<int>(plain.size()), &length);
  if (decoded == nullptr) return std::nullopt;
  std::string out(decoded, static_cast<std::size_t>(length));
  curl.release(decoded);
  return out;
}

std::string formEncoded(const CurlURLFunctions& curl, std::string_view text) {
  char* escaped = curl.escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) return {};
  std::string out;
  for (const char* p = escaped; *p != '\0'; ++p) {
    // curl_easy_escape writes a blank as %20; the form's own spelling is '+'.
    if (p[0] == '%' && p[1] == '2' && p[2] == '0') {
      out += '+';
      p += 2;
    } else {
      out += *p;
    }
  }
  curl.release(escaped);
  return out;
}

// The URL's query with `query` set in it: each pair of the old query read (a malformed one,
// or one with a ';', dropped), the map's keys replacing theirs, all written back sorted.
std::string mergedQuery(const CurlURLFunctions& curl, std::string_view old, const Query& query) {
  std::map<std::string, std::vector<std::string>> values;
  while (!old.empty()) {
    const std::size_t amp = old.find('&');
    const std::string_view pair = old.substr(0, amp);
    old = amp == std::string_view::npos ? std::string_view() : old.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    auto key = formDecoded(curl, pair.substr(0, eq));
    auto value = formDecoded(curl, eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) values[*key].push_back(std::move(*value));
  }
  for (const auto& [key, value] : query) values[key] = {value};
  std::vector<std::string> pairs;
  for (const auto& [key, list] : values) {
    const std::string escapedKey = formEncoded(curl, key);
    for (const auto& value : list) pairs.push_back(escapedKey + "=" + formEncoded(curl, value));
  }
  return join(pairs, "&");
}

Result<const CurlURLFunctions*> library() { return processLibrary<CurlURLFunctions>(); }

}  // namespace

Result<std::string> normalized(std::string_view text, const Query* query) {
  auto curl = library();
  if (!curl) return curl.error();
  Handle url(**curl);
  if (Status parsed = url.parse(text); !parsed) return parsed.error();
  if (query == nullptr) {
    auto written = url.part(CURLUPART_URL);
    if (!written) return parseError(text, "out of memory");
    return std::move(*written);
  }
  // The query goes in as encoded here: libcurl would write the escapes of a part it is given
  // with lower-case digits.
  const std::string merged = mergedQuery(**curl, url.part(CURLUPART_QUERY).value_or(""), *query);
  const std::optional<std::string> fragment = url.part(CURLUPART_FRAGMENT);
  url.clear(CURLUPART_QUERY);
  url.clear(CURLUPART_FRAGMENT);
  auto written = url.part(CURLUPART_URL);
  if (!written) return parseError(text, "out of memory");
  if (!merged.empty()) *written += "?" + merged;
  if (fragment) *written += "#" + *fragment;
  return std::move(*written);
}

Result<Authority> authorityOf(std::string_view text) {
  auto curl = library();
  if (!curl) return curl.error();
  Handle url(**curl);
  if (Status parsed = url.parse(text); !parsed) return parsed.error();
  Authority authority;
  authority.scheme = url.part(CURLUPART_SCHEME).value_or("");
  authority.host = url.part(CURLUPART_HOST).value_or("");
  // libcurl gives the port as it checked it: decimal digits of a number up to 65535.
  if (auto port = url.part(CURLUPART_PORT)) authority.port = parseInt<int>(*port, Sign::None).value_or(0);
  return authority;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char lower = asciiLower(c);
    if (isDigit(c) || (lower >= 'a' && lower <= 'z') || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0f];
    }
  }
  return out;
}

std::string pathSegment(std::string_view text) {
  // "." and ".." would be removed from the path with the segment before them.
  if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return percentEncoded(text);
}

std::string quote(std::string_view text) { return goQuote(text); }

}  // namespace kest::url
