#include "detect/collect_files.h"

#include <algorithm>
#include <optional>
#include <ranges>

#include "project/project_files.h"
#include "util/directory_walk.h"
#include "util/join.h"

namespace kest {
namespace {

struct Entry {
  std::string name;
  bool isDirectory = false;
  bool isLink = false;
};

bool byName(const Entry& a, const Entry& b) { return a.name < b.name; }

// The `limit` smallest names offered, in byte order (std::string compares as unsigned bytes).
// A name is copied only when it enters the set, so a listing of 200,000 names allocates
// for a few hundred of them.
class SmallestNames {
 public:
  explicit SmallestNames(std::size_t limit) : limit_(limit) {}
  void offer(std::string_view name, bool isDirectory, bool isLink) {
    if (heap_.size() < limit_) {
      heap_.push_back(Entry{std::string(name), isDirectory, isLink});
      std::push_heap(heap_.begin(), heap_.end(), byName);
    } else if (limit_ > 0 && name < heap_.front().name) {
      std::pop_heap(heap_.begin(), heap_.end(), byName);
      heap_.back() = Entry{std::string(name), isDirectory, isLink};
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

// Reads a directory of the project ("" for the project itself; without "." and ".."),
// handing each entry to `take(name, isDirectory, isLink)`. False when it cannot be listed. A
// symbolic link is never a directory here, whatever it points at.
template <class Take>
bool readEntries(const ProjectDir& project, const std::string& relative, Take take) {
  DirectoryListing listing(project.fd(), relative);
  if (!listing.isOpen()) return false;
  while (const std::optional<DirectoryEntry> entry = listing.next()) {
    const EntryType type = entry->type();
    take(entry->name(), type == EntryType::Directory, type == EntryType::Link);
  }
  return true;
}

// How a record names an entry: a link the project reader does not follow shows as a link.
std::string shownName(const ProjectDir& project, const std::string& relative, const Entry& entry) {
  if (entry.isLink && project.look(relative) != ProjectEntry::File) return linkListingName(entry.name);
  return entry.name;
}

// Up to `limit` bytes from the start of a file the project reader reads (a link only while it
// stays inside the project); the empty text for anything else or on any error, so a FIFO or a
// device that carries an important name cannot stall the scan.
std::string readPrefix(const ProjectDir& project, const std::string& relative, std::size_t limit) {
  return project.readHead(relative, limit).value_or(std::string());
}

// The top-level entries the scan can reach, in byte order: every directory that is not
// skipped, and the kMaxRecords smallest file names. Each file adds one record and the scan
// stops once kMaxRecords records are collected after a file, so it never gets past the
// kMaxRecords-th file; later files need not be kept (or sorted) at all.
std::optional<std::vector<Entry>> reachableEntries(const ProjectDir& project) {
  std::vector<Entry> entries;
  SmallestNames files(kMaxRecords);
  bool listed = readEntries(project, "", [&](std::string_view name, bool isDirectory, bool isLink) {
    if (isSkippedName(name)) return;
    if (isDirectory) {
      entries.push_back(Entry{std::string(name), true, false});
    } else {
      files.offer(name, false, isLink);
    }
  });
  if (!listed) return std::nullopt;
  for (Entry& file : std::move(files).sorted()) entries.push_back(std::move(file));
  std::sort(entries.begin(), entries.end(), byName);
  return entries;
}

std::string summary(const ProjectDir& project, const std::string& dirName, const std::vector<Entry>& first) {
  auto shown = [&](const Entry& entry) { return shownName(project, dirName + "/" + entry.name, entry); };
  return dirName + "/ (" + join(first | std::views::transform(shown), ", ") + ")";
}

// A subdirectory: its summary (its first names in byte order) and the non-empty important
// files directly inside it, in byte order of their names.
void addSubdirectory(const ProjectDir& project, const std::string& name, std::vector<FileRecord>& records) {
  SmallestNames first(kSummaryNames);
  std::vector<Entry> important;
  bool any = false;
  readEntries(project, name, [&](std::string_view entry, bool isDirectory, bool isLink) {
    any = true;
    first.offer(entry, isDirectory, isLink);
    if (isImportantFile(entry)) important.push_back(Entry{std::string(entry), isDirectory, isLink});
  });
  if (!any) return;
  records.push_back(FileRecord{summary(project, name, std::move(first).sorted()), ""});
  std::sort(important.begin(), important.end(), byName);
  for (const Entry& entry : important) {
    std::string content = readPrefix(project, name + "/" + entry.name, kMaxContentBytes);
    if (content.empty()) continue;
    records.push_back(FileRecord{name + "/" + entry.name, std::move(content)});
  }
}

}  // namespace

bool isImportantFile(std::string_view name) {
  return std::find(kImportantFiles.begin(), kImportantFiles.end(), name) != kImportantFiles.end();
}

bool isSkippedName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kSkipped = {
      "node_modules", "vendor", "__pycache__", "dist", "build", "target", "_build"};
  if (!name.empty() && name.front() == '.') return true;  // ".next" and every hidden name
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

std::vector<FileRecord> collectProjectFiles(const std::string& dir) {
  std::vector<FileRecord> records;
  const ProjectDir project(dir);
  auto entries = reachableEntries(project);
  if (!entries) return records;
  for (const Entry& entry : *entries) {
    if (entry.isDirectory) {
      // Summaries may take the list past the limit: it is checked after files only.
      addSubdirectory(project, entry.name, records);
      continue;
    }
    std::string content;
    std::string name = shownName(project, entry.name, entry);
    if (isImportantFile(entry.name)) content = readPrefix(project, entry.name, kMaxContentBytes);
    records.push_back(FileRecord{std::move(name), std::move(content)});
    if (records.size() >= kMaxRecords) break;
  }
  return records;
}

}  // namespace kest
