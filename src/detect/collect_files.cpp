#include "detect/collect_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>

namespace kest {
namespace {

struct Entry {
  std::string name;
  bool isDirectory = false;
};

bool byName(const Entry& a, const Entry& b) { return a.name < b.name; }
bool byNameReversed(const Entry& a, const Entry& b) { return b.name < a.name; }

// The entries of a directory (without "." and ".." and the names `skip` rejects), unsorted;
// nothing when it cannot be listed. A symbolic link is never a directory here, whatever it
// points at.
std::optional<std::vector<Entry>> listEntries(const std::string& dir,
                                              bool (*skip)(std::string_view) = nullptr) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::vector<Entry> entries;
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(handle);
    if (item == nullptr) break;
    std::string_view name = item->d_name;
    if (name == "." || name == ".." || (skip != nullptr && skip(name))) continue;
    bool isDirectory = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st {};
      std::string full = dir + "/" + item->d_name;
      isDirectory = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(Entry{std::string(name), isDirectory});
  }
  ::closedir(handle);
  return entries;
}

// Hands out entries in ascending byte order of their names (std::string compares as unsigned
// bytes) without sorting the whole listing: the scan usually stops after a few dozen entries,
// so a heap (built in linear time) keeps a directory of 200,000 names as cheap as reading it.
class InOrder {
 public:
  explicit InOrder(std::vector<Entry>& entries) : entries_(entries), end_(entries.size()) {
    std::make_heap(entries_.begin(), entries_.end(), byNameReversed);
  }
  const Entry* next() {
    if (end_ == 0) return nullptr;
    std::pop_heap(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(end_), byNameReversed);
    return &entries_[--end_];
  }

 private:
  std::vector<Entry>& entries_;
  std::size_t end_;
};

// Up to `limit` bytes from the start of a regular file (a link is followed to its target);
// the empty text for anything else or on any error. Only regular files are opened, and
// without blocking, so a FIFO or a device that carries an important name cannot stall the scan.
std::string readPrefix(const std::string& path, std::size_t limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  // The path may have been replaced between the two looks.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  std::string content(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, content.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  return content;
}

// The first names in byte order (all of them sorted only when there are few).
std::string summary(const std::string& dirName, std::vector<Entry>& entries) {
  const std::size_t shown = std::min(entries.size(), kSummaryNames);
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(shown), entries.end(),
                    byName);
  std::string text = dirName + "/ (";
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += entries[i].name;
  }
  text += ")";
  return text;
}

// A subdirectory: its summary and the non-empty important files directly inside it, in byte
// order of their names.
void addSubdirectory(const std::string& dir, const std::string& name, std::vector<FileRecord>& records) {
  const std::string subdir = dir + "/" + name;
  std::vector<Entry> entries = listEntries(subdir).value_or(std::vector<Entry>{});
  if (entries.empty()) return;
  records.push_back(FileRecord{summary(name, entries), ""});
  std::vector<Entry> important;
  for (const Entry& entry : entries) {
    if (isImportantFile(entry.name)) important.push_back(entry);
  }
  std::sort(important.begin(), important.end(), byName);
  for (const Entry& entry : important) {
    std::string content = readPrefix(subdir + "/" + entry.name, kMaxContentBytes);
    if (content.empty()) continue;
    records.push_back(FileRecord{name + "/" + entry.name, std::move(content)});
  }
}

}  // namespace

bool isImportantFile(std::string_view name) {
  return std::find(importantFiles.begin(), importantFiles.end(), name) != importantFiles.end();
}

bool isSkippedName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kSkipped = {
      "node_modules", "vendor", "__pycache__", "dist", "build", "target", "_build"};
  if (!name.empty() && name.front() == '.') return true;  // ".next" and every hidden name
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

std::vector<FileRecord> collectProjectFiles(const std::string& dir) {
  std::vector<FileRecord> records;
  auto entries = listEntries(dir, isSkippedName);
  if (!entries) return records;
  InOrder inOrder(*entries);
  while (const Entry* next = inOrder.next()) {
    const Entry& entry = *next;
    if (entry.isDirectory) {
      // Summaries may take the list past the limit: it is checked after files only.
      addSubdirectory(dir, entry.name, records);
      continue;
    }
    std::string content;
    if (isImportantFile(entry.name)) content = readPrefix(dir + "/" + entry.name, kMaxContentBytes);
    records.push_back(FileRecord{entry.name, std::move(content)});
    if (records.size() >= kMaxRecords) break;
  }
  return records;
}

}  // namespace kest
