#include "util/file_io.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "core/size_limit.h"
#include "util/fd.h"
#include "util/path.h"

namespace kest {
namespace {

// A symbolic link is followed so that the file it points at is replaced, not the link.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

// The path prefix check of openBeneath: resolved with realpath, the file must lie in the
// directory. With O_NOFOLLOW only the parent is resolved, and the last name opened as itself.
int openByPrefix(const std::string& dirPath, const std::string& relative, int flags) {
  char root[PATH_MAX];
  char resolved[PATH_MAX];
  if (::realpath(dirPath.c_str(), root) == nullptr) return -1;
  const bool keepLast = (flags & O_NOFOLLOW) != 0;
  const std::string full = dirPath + "/" + relative;
  const std::string last(baseName(full));
  if (::realpath((keepLast ? std::string(directoryOf(full)) : full).c_str(), resolved) == nullptr) return -1;
  std::string target = resolved;
  if (keepLast && last != "." && last != "..") target += (target == "/" ? "" : "/") + last;
  const std::string_view rootView(root);
  const std::string_view targetView(target);
  const bool inside = targetView == rootView || (targetView.starts_with(rootView) &&
                                                 (rootView == "/" || targetView[rootView.size()] == '/'));
  if (!inside || (keepLast && last == "..")) {
    errno = EXDEV;
    return -1;
  }
  return ::open(target.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Error osError(std::string_view op, const std::string& path, int err) {
  return Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

int openBeneath(int dirFd, const std::string& dirPath, const std::string& relative, int flags, Beneath rule) {
  if (rule == Beneath::Kernel) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      long fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for another try.
      if (errno == EINTR || errno == EAGAIN) continue;
      // An older kernel, or a seccomp filter that hides the call.
      if (errno != ENOSYS && errno != EPERM) return -1;
      break;
    }
  }
  return openByPrefix(dirPath, relative, flags);
}

std::optional<std::string> readDescriptor(int fd, std::size_t limit, bool* cut) {
  std::string content;
  char buf[16384];
  if (cut) *cut = false;
  for (;;) {
    // One byte past the limit is asked for, to know whether the file goes on.
    const std::size_t room = limit - content.size();
    const std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    const std::size_t got = static_cast<std::size_t>(n);
    if (got > limit - content.size()) {
      content.append(buf, limit - content.size());
      if (cut) *cut = true;
      break;
    }
    content.append(buf, got);
  }
  return content;
}

bool writeDescriptor(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

Result<std::string> readWholeFile(const std::string& path, int* errnoOut, std::uint64_t maxBytes) {
  // Without O_NONBLOCK a FIFO in place of the file would block the open until a writer came.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    int err = errno;
    if (errnoOut) *errnoOut = err;
    return osError("open", path, err);
  }
  auto tooLarge = [&]() -> Error {
    if (errnoOut) *errnoOut = EFBIG;
    return Error{"read " + path + ": file larger than " + sizeLimitText(maxBytes)};
  };
  // Only a regular file is read: a FIFO may never end and a device such as /dev/zero never
  // does. A directory keeps the error its read gives.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      if (errnoOut) *errnoOut = EINVAL;
      return Error{"read " + path + ": not a regular file"};
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
  }
  // The bytes are counted as they come too: a file that grows while read is refused as well.
  bool cut = false;
  std::optional<std::string> content = readDescriptor(fd.get(), static_cast<std::size_t>(maxBytes), &cut);
  if (!content) {
    int err = errno;
    if (errnoOut) *errnoOut = err;
    return osError("read", path, err);
  }
  if (cut) return tooLarge();
  return std::move(*content);
}

Status readDescriptorInPieces(int fd, const std::string& path, const PieceConsumer& consume) {
  std::vector<char> buffer(65536);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path, errno);
    }
    if (n == 0) return Status::success();
    if (Status status = consume(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !status)
      return status;
  }
}

Status readFileInPieces(const std::string& path, const PieceConsumer& consume) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return osError("open", path, errno);
  return readDescriptorInPieces(fd.get(), path, consume);
}

Status copyDescriptor(int from, const std::string& fromPath, int to, const std::string& toPath) {
  return readDescriptorInPieces(from, fromPath, [&](std::string_view piece) {
    return writeDescriptor(to, piece) ? Status::success() : osError("write", toPath, errno);
  });
}

Status makeDirectories(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return osError("mkdir", path, ENOTDIR);
  }
  const std::string parent(directoryOf(path));
  if (parent != path && parent != "." && parent != "/") {
    if (Status s = makeDirectories(parent, mode); !s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Someone else may have created it in the meantime.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return osError("mkdir", path, err);
  }
  return {};
}

namespace {

// The one way a file is replaced: `fill` writes the new content into the temporary file's
// descriptor; its error (a copy's failed read names the source) is returned as it is.
using Filler = std::function<Status(int fd, const std::string& tmp)>;

Status replaceWith(const std::string& path, mode_t mode, FileMode rule, const Filler& fill) {
  const std::string target = resolveTarget(path);
  const std::string dir(directoryOf(target));

  struct stat st {};
  if (rule == FileMode::KeepExisting && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  std::string tmpl = dir + "/." + std::string(baseName(target)) + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkostemp creates the file 0600: nothing written to it is readable by others meanwhile.
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return osError("open", tmpl, errno);
  const std::string tmp(name.data());

  auto fail = [&](Status failure) -> Status {
    fd.close();
    ::unlink(tmp.c_str());
    return failure;
  };

  if (Status filled = fill(fd.get(), tmp); !filled) return fail(std::move(filled));
  if (::fchmod(fd.get(), mode) != 0) return fail(osError("chmod", tmp, errno));
  if (::fsync(fd.get()) != 0) return fail(osError("sync", tmp, errno));
  if (fd.close() != 0) return fail(osError("close", tmp, errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(osError("rename", tmp + " " + target, errno));

  // Make the rename itself durable; a failure here leaves a complete file either way.
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd) ::fsync(dirFd.get());
  return {};
}

}  // namespace

Status replaceFileAtomically(const std::string& path, std::string_view content, mode_t mode, FileMode rule) {
  return replaceWith(path, mode, rule, [&](int fd, const std::string& tmp) {
    return writeDescriptor(fd, content) ? Status::success() : osError("write", tmp, errno);
  });
}

Status copyFileAtomically(const std::string& from, const std::string& to, mode_t mode) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!in) return osError("open", from, errno);
  return replaceWith(to, mode, FileMode::Exactly,
                     [&](int fd, const std::string& tmp) { return copyDescriptor(in.get(), from, fd, tmp); });
}

}  // namespace kest
