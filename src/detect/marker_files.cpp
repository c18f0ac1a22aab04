/*
 * Answers questions about marker files by name, keeping what it read in two maps: raw text, and a
 * lower-cased copy that mentions() derives from text(). Existence checks bypass both maps and
 * probe the directory each time.
 */
#include "detect/marker_files.h"

#include "console/text.h"
#include "detect/file_probes.h"

namespace kest {

bool MarkerFiles::exists(std::string_view name) const { return fileExists(dir_, name); }

bool MarkerFiles::existsAny(std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names) {
    if (exists(name)) return true;
  }
  return false;
}

const std::optional<std::string>& MarkerFiles::text(std::string_view name) {
  auto it = texts_.find(name);
  // A failed read is stored too, so it isn't retried. Map nodes don't move, so returned references
  // survive later insertions.
  if (it == texts_.end()) it = texts_.emplace(std::string(name), readFileText(dir_, name)).first;
  return it->second;
}

bool MarkerFiles::mentions(std::string_view name, std::string_view word) {
  auto it = lowered_.find(name);
  if (it == lowered_.end()) {
    const std::optional<std::string>& content = text(name);
    std::optional<std::string> lowered;
    if (content) lowered = toLower(*content);
    it = lowered_.emplace(std::string(name), std::move(lowered)).first;
  }
  return it->second && it->second->find(toLower(word)) != std::string::npos;
}

}  // namespace kest
