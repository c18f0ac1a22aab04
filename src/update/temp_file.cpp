/*
 * Ties a uniquely named file to an open descriptor: writes go through the descriptor, while the
 * destructor unlinks by name unless that duty was moved or given up.
 */
#include "update/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/context.h"
#include "util/file_io.h"

namespace kest {

std::string tempDirectory(const Environment& env) {
  std::string dir = env.get("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

Result<TempFile> TempFile::create(const std::string& dir, std::string_view prefix) {
  std::string pattern = dir;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix;
  pattern += "XXXXXX";
  // mkostemp replaces the X's in place, so it needs a writable, NUL-terminated copy, from which
  // the created name is then read.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return osError("open", pattern, errno);
  return TempFile(std::string(name.data()), std::move(fd));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), remove_(other.remove_) {
  // Otherwise the moved-from object would unlink the file its successor still holds.
  other.remove_ = false;
}

TempFile::~TempFile() {
  if (remove_) ::unlink(path_.c_str());
}

Status TempFile::write(std::string_view piece) {
  if (!fd_) return Error{"write " + path_ + ": file already closed"};
  if (!writeDescriptor(fd_.get(), piece)) return osError("write", path_, errno);
  return {};
}

Status TempFile::close() {
  // Linux has released the descriptor even when close reports EINTR.
  if (fd_.close() != 0 && errno != EINTR) return osError("close", path_, errno);
  return {};
}

}  // namespace kest
