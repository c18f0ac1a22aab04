#include "util/directory_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/fd.h"
#include "util/path.h"

namespace kest {
namespace {

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Link;
  return EntryType::Other;
}

// The directory itself. Opening "." is a lookup inside it and needs search permission, which
// listing does not: a directory that may be read but not searched is reopened through its
// descriptor's entry in /proc, which names the same directory and resolves no path in it.
int openItself(int baseFd) {
  const int fd = ::openat(baseFd, ".", kListFlags);
  if (fd >= 0 || errno != EACCES) return fd;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", baseFd);
  const int reopened = ::open(self, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reopened < 0) errno = EACCES;
  return reopened;
}

// One path element at a time, each opened without following a link: the way where the kernel
// has no openat2 (or a filter hides it).
int openByElements(int baseFd, const std::string& relative) {
  std::vector<std::string> names;
  for (std::string_view name : pathElements(relative)) {
    if (name == "..") {
      errno = EXDEV;
      return -1;
    }
    names.emplace_back(name);
  }
  if (names.empty()) return openItself(baseFd);
  Fd at;  // the directory reached so far; baseFd itself (not ours to close) at the start
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    // The directories on the way are only passed through: O_PATH needs no read permission.
    Fd next(::openat(at ? at.get() : baseFd, names[i].c_str(),
                     last ? kListFlags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return -1;
    at = std::move(next);
  }
  return at.release();
}

}  // namespace

EntryType DirectoryEntry::type() const {
  switch (dtype_) {
    case DT_REG:
      return EntryType::File;
    case DT_DIR:
      return EntryType::Directory;
    case DT_LNK:
      return EntryType::Link;
    case DT_UNKNOWN: {
      struct stat st {};
      // name_ points into the dirent, NUL-terminated.
      const EntryType type = ::fstatat(dirFd_, name_.data(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                 ? typeOfMode(st.st_mode)
                                 : EntryType::Other;
      dtype_ = type == EntryType::File        ? DT_REG
               : type == EntryType::Directory ? DT_DIR
               : type == EntryType::Link      ? DT_LNK
                                              : DT_FIFO;
      return type;
    }
    default:
      return EntryType::Other;
  }
}

int openDirectoryBeneath(int baseFd, const std::string& relative, BeneathLookup lookup) {
  if (relative.empty() || relative == ".") return openItself(baseFd);
  if (relative.front() == '/') {
    errno = EXDEV;  // not beneath anything
    return -1;
  }
  if (lookup == BeneathLookup::ByElements) return openByElements(baseFd, relative);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kListFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, baseFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for another try.
    if (errno == EINTR || errno == EAGAIN) continue;
    // An older kernel, or a seccomp filter that hides the call.
    if (errno != ENOSYS && errno != EPERM) return -1;
    break;
  }
  return openByElements(baseFd, relative);
}

DirectoryListing::DirectoryListing(int baseFd, const std::string& relative) {
  Fd fd(openDirectoryBeneath(baseFd, relative));
  if (!fd) return;
  stream_ = ::fdopendir(fd.get());
  // The stream owns the descriptor from now on; closedir closes it.
  if (stream_ != nullptr) (void)fd.release();
}

DirectoryListing::~DirectoryListing() {
  if (stream_ != nullptr) ::closedir(stream_);
}

int DirectoryListing::fd() const { return stream_ != nullptr ? ::dirfd(stream_) : -1; }

std::optional<DirectoryEntry> DirectoryListing::next() {
  if (stream_ == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(stream_)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return DirectoryEntry(::dirfd(stream_), name, std::strlen(name), entry->d_type);
  }
  return std::nullopt;
}

}  // namespace kest
