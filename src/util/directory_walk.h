// Listing the directories of a tree that is outside input (a project the user cloned). Every
// directory is opened beneath the descriptor the walk starts from, with no link followed on
// the way and no ".." climbing out, and nothing but directories is ever opened: a walk cannot
// leave the tree, and a FIFO or device in it is listed, never touched.
#pragma once
#include <dirent.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kest {

enum class EntryType : unsigned char {
  File,       // a regular file
  Directory,  // a directory (a link to one is a Link)
  Link,       // a symbolic link, never followed
  Other,      // a FIFO, device or socket, or an entry gone before it could be looked at
};

// One entry of a listing. The name is valid until the listing moves on. The type comes from
// readdir; where the file system gives none it is looked up (an lstat relative to the
// directory) when first asked for, so a caller that only compares names pays nothing for it.
class DirectoryEntry {
 public:
  std::string_view name() const { return name_; }
  EntryType type() const;

 private:
  friend class DirectoryListing;
  DirectoryEntry(int dirFd, const char* name, std::size_t size, unsigned char dtype)
      : dirFd_(dirFd), name_(name, size), dtype_(dtype) {}

  int dirFd_;
  std::string_view name_;  // NUL-terminated: it points into the dirent
  mutable unsigned char dtype_;
};

// How openDirectoryBeneath keeps to the tree.
enum class BeneathLookup {
  Kernel,      // openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS; ByElements without openat2
  ByElements,  // one path element at a time, each opened with O_NOFOLLOW; no ".." at all
};

// Opens `relative` beneath `baseFd` for listing ("" for baseFd's own directory; baseFd may be
// an O_PATH descriptor): O_RDONLY | O_DIRECTORY, no link followed in any part of the path, no
// ".." above baseFd, no absolute path. -1 with errno on failure.
int openDirectoryBeneath(int baseFd, const std::string& relative,
                         BeneathLookup lookup = BeneathLookup::Kernel);

// The entries of one directory in the order the file system gives, "." and ".." left out.
class DirectoryListing {
 public:
  // See openDirectoryBeneath; a directory that cannot be opened lists nothing.
  explicit DirectoryListing(int baseFd, const std::string& relative = {});
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  bool isOpen() const { return stream_ != nullptr; }
  // The listed directory, for opening or looking at its entries by name; -1 when not open.
  int fd() const;
  // The next entry; nothing at the end of the listing (or on a read error).
  std::optional<DirectoryEntry> next();

 private:
  DIR* stream_ = nullptr;
};

// An entry met by walkTree, with the directory it is in.
struct TreeEntry {
  const DirectoryEntry& entry;
  std::string_view directory;  // relative to where the walk started; "" for that directory
  int directoryFd;             // the directory, open while its entries are handed out
  std::string_view path;       // directory + "/" + name (the name alone at the start)
};

// Walks the tree below `baseFd` breadth first (a directory's entries before those of its
// subdirectories, subdirectories in the order they were met). Each entry is handed to
// `visit(const TreeEntry&, const State& directoryState)`, which returns the state of a
// subdirectory to list it later, or nothing to leave it out; State is what the caller keeps
// per directory. A directory that can no longer be opened when its turn comes (gone, no
// permission, replaced by a link) is passed over. Entry paths are built in one buffer, the
// directory's path written once and each name appended to it.
template <class State, class Visit>
void walkTree(int baseFd, State rootState, Visit&& visit) {
  struct Pending {
    std::string path;
    State state;
  };
  std::deque<Pending> pending;
  pending.push_back({std::string(), std::move(rootState)});
  std::string path;
  while (!pending.empty()) {
    Pending current = std::move(pending.front());
    pending.pop_front();
    DirectoryListing listing(baseFd, current.path);
    if (!listing.isOpen()) continue;
    path = current.path;
    if (!path.empty()) path += '/';
    const std::size_t prefix = path.size();
    while (const std::optional<DirectoryEntry> entry = listing.next()) {
      path.resize(prefix);
      path.append(entry->name());
      const TreeEntry met{*entry, current.path, listing.fd(), path};
      std::optional<State> inner = visit(met, std::as_const(current.state));
      if (inner && entry->type() == EntryType::Directory) pending.push_back({path, std::move(*inner)});
    }
  }
}

}  // namespace kest
