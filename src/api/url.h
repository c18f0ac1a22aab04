// Absolute URLs as the API client builds them, read and written by libcurl's URL API (curl_url,
// loaded with libcurl on first use), and the form encoding of query parameters.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest::url {

// Query parameters to set: each key's one value.
using Query = std::map<std::string, std::string>;

// The text form of an absolute URL ("scheme://host/path?query#fragment") as libcurl reads it:
// the scheme lower-cased, blanks and bytes above 0x7f percent-encoded, the path kept as written
// (no dot segment removed, an empty one becomes "/"). With `query`, its keys are set in the
// URL's query (replacing the values the URL had for them) and the whole query is written back
// form-encoded with the keys in ascending byte order; without it the query is left as it is.
// Errors read `parse "<text>": <reason>`.
Result<std::string> normalized(std::string_view text, const Query* query = nullptr);

// The parts of an absolute URL that say where it goes.
struct Authority {
  std::string scheme;       // lower case
  std::string host;         // as written; an IPv6 address in its brackets
  std::optional<int> port;  // as written; nothing when the URL names none
};
Result<Authority> authorityOf(std::string_view text);

// Percent-encoding: [A-Za-z0-9-_.~] as they are, every other byte %XX (upper-case digits).
std::string percentEncoded(std::string_view text);

// One segment of a path: [A-Za-z0-9-_.~] as they are, every other byte %XX ('/', '?', '#' and
// '%' included), and a segment of dots only ("..") escaped whole, so that a value joined into
// a path (an id from a reply or a project file) names one resource and never another.
std::string pathSegment(std::string_view text);

// goQuote (util/quote.h), the one quoting of a text in a message; kept under this name for the
// client's callers until they call goQuote themselves.
std::string quote(std::string_view text);

}  // namespace kest::url
