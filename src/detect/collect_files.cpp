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

// The `limit` smallest names offered, in byte order (std::string compares as unsigned bytes).
// A name is copied only when it enters the set, so a listing of 200,000 names allocates
// for a few hundred of them.
class SmallestNames {
 public:
  explicit SmallestNames(std::size_t limit) : limit_(limit) {}
  void offer(std::string_view name, bool isDirectory) {
    if (heap_.size() < limit_) {
      heap_.push_back(Entry{std::string(name), isDirectory});
      std::push_heap(heap_.begin(), heap_.end(), byName);
    } else if (limit_ > 0 && name < heap_.front().name) {
      std::pop_heap(heap_.begin(), heap_.end(), byName);
      heap_.back() = Entry{std::string(name), isDirectory};
      std::push_heap(heap_.begin(), heap_.end(), byName);
    }
  }
  std::vector<Entry> sorted() && {
    std::sort_heap(heap_.begin(), heap_.end(), byName);
    return std::move(heap_);
  }

 private:
  std::size_t limit_;
  std::vector<Entry> heap_;  // a max-heap: the largest kept name at the front
};

// Reads a directory (without "." and ".."), handing each entry to `take(name, isDirectory)`.
// False when it cannot be listed. A symbolic link is never a directory here, whatever it
// points at.
template <class Take>
bool readEntries(const std::string& dir, Take take) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (const dirent* item = ::readdir(handle)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st {};
      std::string full = dir + "/" + item->d_name;
      isDirectory = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    take(name, isDirectory);
  }
  ::closedir(handle);
  return true;
}

// The top-level entries the scan can reach, in byte order: every directory that is not
// skipped, and the kMaxRecords smallest file names. Each file adds one record and the scan
// stops once kMaxRecords records are collected after a file, so it never gets past the
// kMaxRecords-th file; later files need not be kept (or sorted) at all.
std::optional<std::vector<Entry>> reachableEntries(const std::string& dir) {
  std::vector<Entry> entries;
  SmallestNames files(kMaxRecords);
  bool listed = readEntries(dir, [&](std::string_view name, bool isDirectory) {
    if (isSkippedName(name)) return;
    if (isDirectory) {
      entries.push_back(Entry{std::string(name), true});
    } else {
      files.offer(name, false);
    }
  });
  if (!listed) return std::nullopt;
  for (Entry& file : std::move(files).sorted()) entries.push_back(std::move(file));
  std::sort(entries.begin(), entries.end(), byName);
  return entries;
}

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

std::string summary(const std::string& dirName, const std::vector<Entry>& first) {
  std::string text = dirName + "/ (";
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) text += ", ";
    text += first[i].name;
  }
  text += ")";
  return text;
}

// A subdirectory: its summary (its first names in byte order) and the non-empty important
// files directly inside it, in byte order of their names.
void addSubdirectory(const std::string& dir, const std::string& name, std::vector<FileRecord>& records) {
  const std::string subdir = dir + "/" + name;
  SmallestNames first(kSummaryNames);
  std::vector<Entry> important;
  bool any = false;
  readEntries(subdir, [&](std::string_view entry, bool isDirectory) {
    any = true;
    first.offer(entry, isDirectory);
    if (isImportantFile(entry)) important.push_back(Entry{std::string(entry), isDirectory});
  });
  if (!any) return;
  records.push_back(FileRecord{summary(name, std::move(first).sorted()), ""});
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
  auto entries = reachableEntries(dir);
  if (!entries) return records;
  for (const Entry& entry : *entries) {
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
