/*
 * Looks up headers and query values by linear scan and joins streamed replies into one text. With
 * duplicates the first match in received order wins, and an absent key reads the same as an empty
 * value, so hasQuery is what tells them apart.
 */
#include "mock_request.h"

#include <algorithm>
#include <cctype>

namespace kest::mock {
namespace {

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte above 127
           // can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string MockRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalNoCase(key, name)) return value;
  }
  return {};
}

bool MockRequest::hasQuery(const std::string& key) const {
  return std::any_of(query.begin(), query.end(), [&](const auto& q) { return q.first == key; });
}

std::string MockRequest::queryValue(const std::string& key) const {
  for (const auto& [k, value] : query) {
    if (k == key) return value;
  }
  return {};
}

std::string MockReply::fullBody() const {
  if (streamChunks.empty()) return body;
  std::string out;
  for (const auto& chunk : streamChunks) out += chunk;
  return out;
}

}  // namespace kest::mock
