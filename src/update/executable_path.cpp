#include "update/executable_path.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kest {

Result<std::string> runningExecutablePath() {
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n < 0) return Error{std::string("readlink /proc/self/exe: ") + std::strerror(errno)};
  std::string path(buffer, static_cast<size_t>(n));
  // After an update in the same process (twice from the interactive shell) the running
  // program's file is no longer under its name; the installed tool still is.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace kest
