/*
 * Reads and writes files of a project directory through one descriptor that ProjectDir opens and
 * keeps, so later calls resolve names from that directory and not from a path again. Reads by
 * relative path go through openFile, which looks at the entry before it opens it for reading.
 * Writes and readForUpdate take a plain name and begin with occupant, which refuses links and
 * special files. The later open flags and checks cover what may change between that look and the
 * open. Errors travel as ProjectWriteError, either a refusal with a reason or a system error with
 * its text.
 */
#include "project/project_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace kest {
namespace {

// Needed beside S_ISREG because files on /proc report themselves as regular. It asks about the
// open descriptor, so the answer concerns the object already held and not whatever a path names
// now.
bool onProcFs(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The detail stays empty because text() builds a refusal's sentence from the reason and the name
// alone.
ProjectWriteError refusal(ProjectWriteError::Reason reason, std::string_view name) {
  return ProjectWriteError{reason, std::string(name), {}};
}

// The error number is a parameter because it is not always errno: occupant passes the stored
// openError() or a plain EINVAL, and readForUpdate passes EFBIG.
ProjectWriteError systemError(std::string_view name, const char* op, const std::string& path, int err) {
  return ProjectWriteError{ProjectWriteError::Reason::Failed, std::string(name),
                           osError(op, path, err).message};
}

// A name directly in the project: one path element.
bool isPlainName(std::string_view name) {
  // "a/b" and ".." fail here while "a..b" passes, so the *at calls that use the name stay directly
  // in the directory.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// What is in the name's place, for a write: nothing when nothing or a regular file is there.
// `mode` receives a regular file's mode.
std::optional<ProjectWriteError> occupant(const ProjectDir& dir, std::string_view name, mode_t* mode) {
  // A directory that never opened reports the errno saved by the constructor, as errno itself may
  // have changed since.
  if (!dir.isOpen()) return systemError(name, "open", dir.pathOf(name), dir.openError());
  if (!isPlainName(name)) return systemError(name, "open", dir.pathOf(name), EINVAL);
  const std::string entry(name);
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW a link to a regular file would be described as that file and pass
  // the checks below.
  if (::fstatat(dir.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return systemError(name, "stat", dir.pathOf(name), errno);
  }
  if (S_ISLNK(st.st_mode)) return refusal(ProjectWriteError::Reason::Link, name);
  if (!S_ISREG(st.st_mode)) return refusal(ProjectWriteError::Reason::NotRegularFile, name);
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes
  // 0644. When nothing is there, the caller's value stays as it was.
  if (mode) *mode = st.st_mode & 07777;
  return std::nullopt;
}

// A temporary name beside `name` that nothing has: ".<name>.tmp-<12 hex digits>".
std::string temporaryName(std::string_view name) {
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Unlikely; the pid and the clock still make a clash rare, and O_EXCL catches one.
    const unsigned long seed =
        static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    std::memcpy(random, &seed, sizeof random);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tmp = "." + std::string(name) + ".tmp-";
  for (unsigned char byte : random) {
    // High half first, so the byte 0xa7 gives "a7" and six bytes give twelve digits.
    tmp += kHex[byte >> 4];
    tmp += kHex[byte & 15];
  }
  return tmp;
}

}  // namespace

std::string linkListingName(std::string_view name) { return std::string(name) + " -> (link)"; }

ProjectDir::ProjectDir(std::string dir, Beneath rule) : dir_(std::move(dir)), rule_(rule) {
  // An empty path would make open fail with ENOENT, so it stands for the working directory.
  if (dir_.empty()) dir_ = ".";
  // O_PATH: the directory is only a starting point, and opening it is not even a read of it.
  fd_ = Fd(::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Saved before the next system calls can overwrite errno.
  if (!fd_) openError_ = errno;
  if (fd_) onProc_ = onProcFs(fd_.get());
  struct stat st {};
  if (fd_ && ::fstat(fd_.get(), &st) == 0) device_ = st.st_dev;
}

std::string ProjectDir::pathOf(std::string_view relative) const {
  // With "." the name is shown alone. Otherwise "src/." and "src" both give "src/name", while "/."
  // is cut to nothing and then gives "/name".
  if (dir_ == ".") return std::string(relative);
  std::string path = dir_;
  if (path.ends_with("/.")) path.resize(path.size() - 2);
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return path;
}

ProjectEntry ProjectDir::look(std::string_view relative) const {
  if (!fd_) return ProjectEntry::Missing;
  const std::string rel(relative);
  // The entry itself first: O_PATH with O_NOFOLLOW opens a link as the link.
  Fd self(openBeneath(fd_.get(), dir_, rel, O_PATH | O_NOFOLLOW, rule_));
  // Any other error means something may be there that cannot be followed, so it is shown as a link
  // and not as absent.
  if (self.get() < 0) return errno == ENOENT || errno == ENOTDIR ? ProjectEntry::Missing : ProjectEntry::Link;
  struct stat st {};
  if (::fstat(self.get(), &st) != 0) return ProjectEntry::Missing;
  if (S_ISDIR(st.st_mode)) return ProjectEntry::Directory;
  if (S_ISREG(st.st_mode)) return onProc_ ? ProjectEntry::Special : ProjectEntry::File;
  if (!S_ISLNK(st.st_mode)) return ProjectEntry::Special;
  // A link: followed only while it stays inside and ends at a regular file off /proc.
  Fd target(openBeneath(fd_.get(), dir_, rel, O_PATH, rule_));
  // This open has no O_NOFOLLOW, so st now describes the link's target. A link to a directory
  // therefore ends as Link, not Directory.
  if (target.get() < 0 || ::fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode) || onProcFs(target.get()))
    return ProjectEntry::Link;
  return ProjectEntry::File;
}

Fd ProjectDir::openFile(std::string_view relative) const {
  if (!fd_ || onProc_) return Fd();
  const std::string rel(relative);
  // Looked at through O_PATH first, so that a FIFO or a device is never opened for reading.
  Fd probe(openBeneath(fd_.get(), dir_, rel, O_PATH, rule_));
  if (!probe) return Fd();
  struct stat seen {};
  // The probe stays open until the return, which keeps its inode in use, so the device and inode
  // comparison below cannot match a new file that reused the number.
  if (::fstat(probe.get(), &seen) != 0 || !S_ISREG(seen.st_mode) || onProcFs(probe.get())) return Fd();
  // O_NONBLOCK keeps the open from waiting if a FIFO took the name after the probe, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  Fd file(openBeneath(fd_.get(), dir_, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, rule_));
  if (!file) return Fd();
  struct stat opened {};
  // The same file, not one put in its place meanwhile.
  if (::fstat(file.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    return Fd();
  return file;
}

std::optional<std::string> ProjectDir::readHead(std::string_view relative, std::size_t limit) const {
  Fd file = openFile(relative);
  if (!file) return std::nullopt;
  return readDescriptor(file.get(), limit);
}

std::optional<std::string> ProjectDir::readAll(std::string_view relative, std::size_t limit) const {
  Fd file = openFile(relative);
  if (!file) return std::nullopt;
  bool cut = false;
  auto content = readDescriptor(file.get(), limit, &cut);
  // A shortened text is dropped, so callers never take a part for the whole.
  if (!content || cut) return std::nullopt;
  return content;
}

std::optional<std::string> ProjectDir::readListedFile(int dirFd, std::string_view name,
                                                      std::size_t limit) const {
  char entry[NAME_MAX + 1];
  // The length check must come before the copy: 255 bytes and the terminator just fill the buffer.
  // The copy is needed because a string_view need not end in a null byte.
  if (!fd_ || onProc_ || !isPlainName(name) || name.size() > NAME_MAX) return std::nullopt;
  std::memcpy(entry, name.data(), name.size());
  entry[name.size()] = '\0';
  // One open without a probe: a link fails at O_NOFOLLOW, and a FIFO opens without waiting and is
  // then turned away by the fstat below.
  Fd file(::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Another file system inside the project (a mount) may be /proc.
  if (st.st_dev != device_ && onProcFs(file.get())) return std::nullopt;
  bool cut = false;
  auto content = readDescriptor(file.get(), limit, &cut);
  if (!content || cut) return std::nullopt;
  return content;
}

std::string ProjectWriteError::text() const {
  switch (reason) {
    case Reason::Link:
      return name + " là liên kết (symlink) — không ghi qua liên kết";
    case Reason::NotRegularFile:
      return name + " không phải file thường — không ghi vào đó";
    case Reason::InvalidValue:
      return "Giá trị " + detail + " không hợp lệ — không ghi " + name;
    // Leaves the switch for the shared return, where detail already holds the whole message.
    case Reason::Failed:
      break;
  }
  return detail;
}

std::string writeFailureLine(const ProjectWriteError& error, std::string_view failedLead) {
  if (error.refused()) return "  " + error.text();
  return std::string(failedLead) + error.detail;
}

std::optional<ProjectWriteError> refusedWrite(const ProjectDir& dir, std::string_view name) {
  auto found = occupant(dir, name, nullptr);
  // System errors are dropped here, so an empty result means no refusal, not that a write will
  // succeed.
  if (found && found->refused()) return found;
  return std::nullopt;
}

WriteStatus replaceProjectFile(const ProjectDir& dir, std::string_view name, std::string_view content,
                               mode_t mode) {
  // An existing file's mode overwrites the parameter: a 0644 file replaced with mode 0600 remains
  // 0644.
  if (auto found = occupant(dir, name, &mode)) return *found;

  std::string tmp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    tmp = temporaryName(name);
    fd = Fd(::openat(dir.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Only a name clash is worth another random name. Other errors, such as EACCES, would repeat,
    // so the loop ends at once.
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) return systemError(name, "open", dir.pathOf(tmp), errno);

  auto fail = [&](const char* op, const std::string& what, int err) -> WriteStatus {
    fd.close();
    ::unlinkat(dir.fd(), tmp.c_str(), 0);
    return systemError(name, op, what, err);
  };
  if (!writeDescriptor(fd.get(), content)) return fail("write", dir.pathOf(tmp), errno);
  // fchmod sets the exact mode, which the umask does not reduce. Until here the file stays 0600,
  // so the text is not exposed while it is being written.
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", dir.pathOf(tmp), errno);
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail("sync", dir.pathOf(tmp), errno);
  if (fd.close() != 0) return fail("close", dir.pathOf(tmp), errno);
  // renameat replaces whatever holds the name by then, a link included, and never follows it.
  const std::string target(name);
  if (::renameat(dir.fd(), tmp.c_str(), dir.fd(), target.c_str()) != 0)
    return fail("rename", dir.pathOf(tmp) + " " + dir.pathOf(name), errno);
  // The rename made durable; a failure leaves a whole file either way.
  const Fd listing(::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The directory is opened again for this because dir.fd() is an O_PATH descriptor, which fsync
  // rejects.
  if (listing) ::fsync(listing.get());
  return {};
}

ProjectWrite<bool> createProjectFile(const ProjectDir& dir, std::string_view name, std::string_view content,
                                     mode_t mode) {
  // Passes both for a free name and for a regular file; O_EXCL below tells the two apart.
  if (auto found = occupant(dir, name, nullptr)) return *found;
  const std::string target(name);
  Fd fd(::openat(dir.fd(), target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    // Kept because the calls made by occupant may change errno.
    const int err = errno;
    if (err != EEXIST) return systemError(name, "open", dir.pathOf(name), err);
    // Something came meanwhile: a file is left alone, a link or special file refused.
    if (auto found = occupant(dir, name, nullptr)) return *found;
    return false;
  }
  int err = writeDescriptor(fd.get(), content) ? 0 : errno;
  // Close can report a delayed write error, but an earlier error from the write itself takes
  // precedence.
  if (fd.close() != 0 && err == 0) err = errno;
  // Removing the name is right only because O_EXCL made this call the file's creator.
  if (err != 0) {
    ::unlinkat(dir.fd(), target.c_str(), 0);
    return systemError(name, "write", dir.pathOf(name), err);
  }
  return true;
}

ProjectWrite<std::optional<std::string>> readForUpdate(const ProjectDir& dir, std::string_view name,
                                                       std::size_t limit) {
  if (auto found = occupant(dir, name, nullptr)) return *found;
  const std::string target(name);
  Fd file(::openat(dir.fd(), target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    // A missing file is a success holding an empty optional, distinct from the error a caller must
    // report.
    if (errno == ENOENT) return std::optional<std::string>();
    // O_NOFOLLOW gives ELOOP when a link took the name after occupant looked, so it gets the same
    // refusal.
    if (errno == ELOOP) return refusal(ProjectWriteError::Reason::Link, name);
    return systemError(name, "open", dir.pathOf(name), errno);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return refusal(ProjectWriteError::Reason::NotRegularFile, name);
  bool cut = false;
  auto content = readDescriptor(file.get(), limit, &cut);
  if (!content) return systemError(name, "read", dir.pathOf(name), errno);
  // Fails instead of returning the part read, since writing that back would lose the rest of the
  // file.
  if (cut) return systemError(name, "read", dir.pathOf(name), EFBIG);
  return std::optional<std::string>(std::move(*content));
}

}  // namespace kest
