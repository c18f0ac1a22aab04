/*
 * Parses a version by cutting parts off the end of the text, build part first, then pre-release,
 * then the three numbers, and orders two versions by the stored fields. The comparison relies on
 * the parser's checks and has no failure of its own. The build part is checked but not stored, so
 * versions that differ only there compare equal.
 */
#include "update/release_version.h"

#include "core/ascii.h"
#include "util/parse_int.h"

namespace kest {
namespace {

bool isIdentifierByte(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return !text.empty();
}

// A version number: digits, no leading zero but in "0" itself.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return parseInt<std::uint64_t>(text, Sign::None);
}

// Dot-separated identifiers, none empty, each of letters, digits and '-'.
std::optional<std::vector<std::string>> identifiers(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!isIdentifierByte(c)) return std::nullopt;
    parts.emplace_back(part);
    // Must precede the cut: npos + 1 wraps to 0 and the loop would never end. After a final '.',
    // as in "rc.", the next turn finds an empty part and refuses it.
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compareNumbers(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Pre-release identifiers: numeric ones by value and below alphanumeric ones, which compare in
// ASCII order.
int compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumeric = allDigits(a), bNumeric = allDigits(b);
  if (aNumeric && bNumeric) {
    // Without leading zeros the longer number is the larger, and equal lengths compare as text:
    // "9" is below "10". Nothing is converted, so no length overflows.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (aNumeric != bNumeric) return aNumeric ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

std::optional<ReleaseVersion> parseReleaseVersion(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The '+' is looked for first because a build part may contain '-': "1.0.0+a-b" has no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  ReleaseVersion version;
  // Only the first '-' separates; later ones belong to an identifier, so "1.0.0-x-y" yields "x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    // compareIdentifiers depends on this: "01" would otherwise rank above "9" by its length.
    for (const std::string& part : *pre)
      if (allDigits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
    version.preRelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  // In "1.22.3" the dots are at 1 and 4, so the minor number is the 4 - 1 - 1 = 2 characters from
  // position 2.
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compareReleaseVersions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (int c = compareNumbers(a.major, b.major)) return c;
  if (int c = compareNumbers(a.minor, b.minor)) return c;
  if (int c = compareNumbers(a.patch, b.patch)) return c;
  // A release is newer than any of its pre-releases.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return a.preRelease.empty() == b.preRelease.empty() ? 0 : a.preRelease.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < a.preRelease.size() && i < b.preRelease.size(); ++i) {
    if (int c = compareIdentifiers(a.preRelease[i], b.preRelease[i])) return c;
  }
  // All shared identifiers are equal, so the longer list is newer: "rc" is below "rc.1".
  return compareNumbers(a.preRelease.size(), b.preRelease.size());
}

}  // namespace kest
