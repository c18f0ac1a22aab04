#include "detect/file_probes.h"

#include "console/text.h"
#include "util/directory_walk.h"

namespace kest {
namespace {

bool endsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

bool fileExists(const ProjectDir& dir, std::string_view name) {
  const ProjectEntry entry = dir.look(name);
  return entry != ProjectEntry::Missing && entry != ProjectEntry::Link;
}

bool hasFileWithExt(const std::string& dir, std::string_view suffix) { return hasFileWithExt(dir, {suffix}); }

bool hasFileWithExt(const std::string& dir, std::initializer_list<std::string_view> suffixes) {
  const ProjectDir project(dir);
  DirectoryListing listing(project.fd());
  // Only names are compared while listing; the type is looked up for a matching name alone,
  // so a directory with many entries costs one pass of readdir. A link is not followed, so a
  // link to a directory counts as an entry that is not one.
  while (const std::optional<DirectoryEntry> entry = listing.next()) {
    for (std::string_view suffix : suffixes) {
      if (endsWith(entry->name(), suffix) && entry->type() != EntryType::Directory) return true;
    }
  }
  return false;
}

std::optional<std::string> readFileText(const ProjectDir& dir, std::string_view name) {
  return dir.readAll(name, kMarkerFileLimit);
}

bool mentions(std::string_view content, std::string_view word) {
  return toLower(content).find(toLower(word)) != std::string::npos;
}

bool containsInFile(const ProjectDir& dir, std::string_view name, std::string_view word) {
  std::optional<std::string> content = readFileText(dir, name);
  return content && mentions(*content, word);
}

}  // namespace kest
