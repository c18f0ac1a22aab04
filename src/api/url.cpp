#include "api/url.h"

#include <algorithm>

#include "core/ascii.h"

namespace kest::url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[byte >> 4];
  out += digits[byte & 0x0f];
}

// Copies text, keeping valid %XX escapes and the bytes `allowed` accepts, escaping the rest.
template <class Allowed>
std::string escapeInvalid(std::string_view text, Allowed allowed) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out += c;
    } else if (c != '%' && allowed(c)) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool pathByteAllowed(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }
bool queryByteAllowed(char c) { return pathByteAllowed(c) || c == '?'; }

Error parseError(std::string_view text, const std::string& reason) {
  return Error{"parse " + quote(text) + ": " + reason};
}

// The first malformed %-escape in text, if any.
std::optional<std::string> badEscape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
      return std::string(text.substr(i, std::min<size_t>(3, text.size() - i)));
    }
    i += 2;
  }
  return std::nullopt;
}

std::optional<std::string> validateHost(std::string_view host) {
  if (host.empty()) return std::string("missing host");
  std::string_view name = host;
  std::string_view port;
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::string("missing ']' in host");
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "invalid port " + quote(rest) + " after host";
      port = rest.substr(1);
    }
    for (char c : name) {
      if (!(isHex(c) || c == ':' || c == '.' || c == '%' || isUnreserved(c))) {
        return "invalid character " + quote(std::string(1, c)) + " in host name";
      }
    }
  } else {
    auto colon = host.rfind(':');
    if (colon != std::string_view::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
    for (char c : name) {
      bool ok = isUnreserved(c) || isSubDelim(c) || static_cast<unsigned char>(c) >= 0x80;
      if (!ok) return "invalid character " + quote(std::string(1, c)) + " in host name";
    }
    if (name.empty()) return std::string("missing host");
  }
  if (!std::all_of(port.begin(), port.end(), isDigit)) {
    return "invalid port " + quote(std::string(":") + std::string(port)) + " after host";
  }
  return std::nullopt;
}

}  // namespace

std::string quote(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += digits[byte >> 4];
          out += digits[byte & 0x0f];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

Result<URL> parseURL(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return parseError(text, "invalid control character in URL");
  }
  URL u;
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    u.hasFragment = true;
    rest = rest.substr(0, hash);
  }

  size_t i = 0;
  while (i < rest.size() && (isAlpha(rest[i]) || (i > 0 && (isDigit(rest[i]) || rest[i] == '+' ||
                                                            rest[i] == '-' || rest[i] == '.')))) {
    ++i;
  }
  if (i == 0 || i >= rest.size() || rest[i] != ':') return parseError(text, "missing protocol scheme");
  u.scheme = std::string(rest.substr(0, i));
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  rest = rest.substr(i + 1);

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    u.forceQuery = u.rawQuery.empty();
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) != "//") return parseError(text, "missing host");
  rest = rest.substr(2);

  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    u.hasUserinfo = true;
    authority = authority.substr(at + 1);
    for (char c : u.userinfo) {
      if (!(isUnreserved(c) || isSubDelim(c) || c == ':' || c == '%')) {
        return parseError(text, "invalid userinfo");
      }
    }
  }
  if (auto problem = validateHost(authority)) return parseError(text, *problem);
  u.host = std::string(authority);

  if (auto bad = badEscape(path)) return parseError(text, "invalid URL escape " + quote(*bad));
  u.path = std::string(path);
  return u;
}

std::string URL::toString() const {
  std::string out = scheme + "://";
  if (hasUserinfo) out += userinfo + "@";
  out += host;
  out += escapeInvalid(path, pathByteAllowed);
  if (forceQuery || !rawQuery.empty()) out += "?" + escapeInvalid(rawQuery, queryByteAllowed);
  if (hasFragment) out += "#" + escapeInvalid(fragment, queryByteAllowed);
  return out;
}

std::string queryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string pathSegment(std::string_view text) {
  // "." and ".." would be removed from the path with the segment before them.
  const bool dotsOnly = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c) && !dotsOnly) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::optional<std::string> queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Values parseQuery(std::string_view rawQuery) {
  Values values;
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto key = queryUnescape(pair.substr(0, eq));
    auto value = queryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    values[*key].push_back(*value);
  }
  return values;
}

std::string encodeQuery(const Values& values) {
  std::string out;
  for (const auto& [key, list] : values) {  // std::map iterates keys in ascending byte order
    std::string escapedKey = queryEscape(key);
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      out += escapedKey + "=" + queryEscape(value);
    }
  }
  return out;
}

}  // namespace kest::url
