// Absolute http(s) URLs as the API client builds them: parsing, re-serialising, and the
// form encoding of query parameters (keys sorted, blank as '+').
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kest::url {

struct URL {
  std::string scheme;    // lower-cased
  std::string userinfo;  // as written, without the '@'
  bool hasUserinfo = false;
  std::string host;         // host[:port] as written, brackets of an IPv6 address kept
  std::string path;         // as written (escaped form)
  std::string rawQuery;     // without the '?'
  bool forceQuery = false;  // a '?' with nothing after it
  std::string fragment;     // without the '#'
  bool hasFragment = false;

  // The text form. Bytes that may not stand unescaped in a path or query (blanks, quotes,
  // bytes above 0x7f, ...) are percent-encoded; valid escapes are kept as they are.
  std::string toString() const;
};

// Parses an absolute URL ("scheme://host/path?query#fragment"). Errors read
// `parse "<text>": <reason>`.
Result<URL> parseURL(std::string_view text);

// Query parameters: key -> values in the order they appeared.
using Values = std::map<std::string, std::vector<std::string>>;

// Parses form-encoded query text. Malformed pairs (bad escapes, a ';') are dropped.
Values parseQuery(std::string_view rawQuery);
// "k=v&k2=v2" with the keys in ascending byte order and each key's values in order.
std::string encodeQuery(const Values& values);

// Form encoding of one key or value: [A-Za-z0-9-_.~] as they are, blank as '+', the rest %XX.
std::string queryEscape(std::string_view text);
// One segment of a path: [A-Za-z0-9-_.~] as they are, every other byte %XX ('/', '?', '#' and
// '%' included), and a segment of dots only ("..") escaped whole, so that a value joined into
// a path (an id from a reply or a project file) names one resource and never another.
std::string pathSegment(std::string_view text);
// The inverse of queryEscape; nothing when an escape is malformed.
std::optional<std::string> queryUnescape(std::string_view text);

// A text in double quotes with quotes, backslashes and control bytes escaped, for error messages.
std::string quote(std::string_view text);

}  // namespace kest::url
