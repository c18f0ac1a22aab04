/*
 * Turns a reference into an absolute URL by testing its forms from most to least complete: own
 * scheme, own host, then path, query or relative path on the base's origin. The order matters,
 * since "//host" also begins with '/'. The base is parsed only once the reference is known to need
 * it, and paths taken from the reference pass through dot-segment removal.
 */
#include "api/url_reference.h"

#include <vector>

#include "api/url.h"
#include "core/ascii.h"

namespace kest::url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A '/' ends the scan, so "a/b:c" is a relative path while "a:b" counts as absolute.
bool hasScheme(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (isAlpha(text[i]) || (i > 0 && (isDigit(text[i]) || text[i] == '+' ||
                                                            text[i] == '-' || text[i] == '.')))) {
    ++i;
  }
  return i > 0 && i < text.size() && text[i] == ':';
}

// RFC 3986 section 5.2.4, on a path that starts with '/'.
std::string removeDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  bool trailingSlash = false;
  size_t at = 1;
  // Running on at at == size gives "/a/" a final empty segment, which is kept and so preserves the
  // trailing slash.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    std::string_view segment =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      // A ".." with nothing left to remove is ignored, so the path cannot climb above the root:
      // "/../a" becomes "/a".
      if (!kept.empty()) kept.pop_back();
      // A dot segment at the end names a directory, so "/a/b/.." becomes "/a/" and not "/a".
      trailingSlash = last;
    } else {
      kept.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    at = slash + 1;
  }
  std::string out;
  for (std::string_view segment : kept) {
    out += '/';
    out += segment;
  }
  if (trailingSlash || out.empty()) out += '/';
  return out;
}

// "path?query" with the path's dot segments removed.
std::string normalisePathAndQuery(std::string_view pathAndQuery) {
  size_t q = pathAndQuery.find('?');
  std::string path = removeDotSegments(pathAndQuery.substr(0, q));
  // The query is put back untouched; dots and slashes in it are data.
  if (q != std::string_view::npos) path += pathAndQuery.substr(q);
  return path;
}

}  // namespace

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
  while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t'))
    reference.remove_prefix(1);
  while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t'))
    reference.remove_suffix(1);
  if (reference.empty()) return std::nullopt;
  if (hasScheme(reference)) return std::string(reference);
  auto parsed = parseURL(base);
  if (!parsed) return std::nullopt;
  const URL& b = *parsed;
  if (reference.substr(0, 2) == "//") return b.scheme + ":" + std::string(reference);

  std::string origin = b.scheme + "://" + (b.hasUserinfo ? b.userinfo + "@" : "") + b.host;
  if (size_t hash = reference.find('#'); hash != std::string_view::npos)
    reference = reference.substr(0, hash);
  std::string basePath = b.path.empty() ? "/" : b.path;
  // An empty rest here means the reference was only a fragment: the base's own path and query
  // stand.
  if (reference.empty()) {
    return origin + basePath + (b.forceQuery || !b.rawQuery.empty() ? "?" + b.rawQuery : "");
  }
  if (reference.front() == '/') return origin + normalisePathAndQuery(reference);
  if (reference.front() == '?') return origin + basePath + std::string(reference);
  // Keeps everything up to the last slash: base path "/a/b" gives "/a/", and "../c" then makes
  // "/a/../c", which reduces to "/c".
  std::string directory = basePath.substr(0, basePath.rfind('/') + 1);
  return origin + normalisePathAndQuery(directory + std::string(reference));
}

}  // namespace kest::url
