/*
 * Scans the comment once for the file and once for the version, then parses the version text; the
 * first error ends the work.
 */
#include "update/trusted_comment.h"

#include <optional>

namespace kest {
namespace {

// The value of the one field named `key`; an error when there is none or more than one.
Result<std::string> field(std::string_view comment, std::string_view key) {
  std::optional<std::string> found;
  while (!comment.empty()) {
    const auto tab = comment.find('\t');
    const std::string_view item = comment.substr(0, tab);
    // The colon must directly follow the key: for "file", the item "filename:x" has 'n' at index 4
    // and is skipped.
    if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == ':') {
      if (found) return Error{"the trusted comment names its " + std::string(key) + " twice"};
      found = std::string(item.substr(key.size() + 1));
    }
    // The last field has no tab after it; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  // An empty value, as in "file:", counts as missing.
  if (!found || found->empty()) return Error{"the trusted comment names no " + std::string(key)};
  return *found;
}

}  // namespace

Result<ReleaseClaim> parseTrustedComment(std::string_view comment) {
  auto file = field(comment, "file");
  if (!file) return file.error();
  auto versionText = field(comment, "version");
  if (!versionText) return versionText.error();
  auto version = parseReleaseVersion(*versionText);
  if (!version) return Error{"the trusted comment's version \"" + *versionText + "\" is not a version"};
  return ReleaseClaim{*file, *version, *versionText};
}

}  // namespace kest
