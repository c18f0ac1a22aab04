#include "detect/file_probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "console/text.h"

namespace kest {
namespace {

bool endsWith(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// The entry's own type, as the listing reports it; a symbolic link is not followed, so a link
// to a directory is not a directory here.
bool entryIsDirectory(DIR* listing, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat st {};
  if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace

bool fileExists(const ProjectDir& dir, std::string_view name) {
  const ProjectEntry entry = dir.look(name);
  return entry != ProjectEntry::Missing && entry != ProjectEntry::Link;
}

bool hasFileWithExt(const std::string& dir, std::string_view suffix) { return hasFileWithExt(dir, {suffix}); }

bool hasFileWithExt(const std::string& dir, std::initializer_list<std::string_view> suffixes) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  // Only names are compared while listing; the type is looked up for a matching name alone,
  // so a directory with many entries costs one pass of readdir.
  while (!found) {
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    for (std::string_view suffix : suffixes) {
      if (endsWith(name, suffix) && !entryIsDirectory(listing, entry)) {
        found = true;
        break;
      }
    }
  }
  ::closedir(listing);
  return found;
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
