// The project directory is outside input: a repository the user just cloned may hold links to
// the user's own files, FIFOs, devices and links into /proc. Every read of a project file and
// every write into the project goes through here: reads never leave the project nor open
// anything but a regular file, writes never go through a link nor into a special file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "util/fd.h"
#include "util/file_io.h"

namespace kest {

// What an entry of the project is, looked at without leaving the project.
enum class ProjectEntry {
  Missing,    // nothing of that name (or it cannot be looked at)
  File,       // a regular file, or a link to one inside the project
  Directory,  // a directory (a link to one is a Link)
  Link,       // a link not followed: out of the project, dangling, a loop, to anything but a file
  Special,    // a FIFO, a device, a socket
};

// How a listing sent or shown names a link that is not followed: "name -> (link)".
std::string linkListingName(std::string_view name);

// The project directory, opened once; every path below is relative to it.
class ProjectDir {
 public:
  // `dir` as the commands name it ("." for the working directory). A directory that cannot be
  // opened holds nothing: every look finds Missing, every read nothing, every write fails.
  explicit ProjectDir(std::string dir, Beneath rule = Beneath::Kernel);
  ProjectDir(const ProjectDir&) = delete;
  ProjectDir& operator=(const ProjectDir&) = delete;

  bool isOpen() const { return static_cast<bool>(fd_); }
  int openError() const { return openError_; }  // errno of the failed open
  int fd() const { return fd_.get(); }
  const std::string& dir() const { return dir_; }
  // The entry's path as messages show it: the directory, "/" and the name ("./" left out).
  std::string pathOf(std::string_view relative) const;

  ProjectEntry look(std::string_view relative) const;
  // The first `limit` bytes of a file look() calls File; nothing for anything else, for a
  // file on /proc, or on a read error.
  std::optional<std::string> readHead(std::string_view relative, std::size_t limit) const;
  // The whole file, the same way; nothing too when it holds more than `limit` bytes.
  std::optional<std::string> readAll(std::string_view relative, std::size_t limit) const;
  // readAll for a file a walk of the project has just listed as a regular file: `name` in the
  // directory open as `dirFd` (a directory the walk opened beneath this one, never through a
  // link). The listing's look at the entry stands for the look readAll takes before it opens:
  // the name is opened relative to that directory, never through a link and never blocking,
  // and read only when what was opened is a regular file off /proc.
  std::optional<std::string> readListedFile(int dirFd, std::string_view name, std::size_t limit) const;

 private:
  Fd openFile(std::string_view relative) const;  // none unless a regular file inside, off /proc

  std::string dir_;
  Beneath rule_;
  Fd fd_;
  int openError_ = 0;
  bool onProc_ = false;
  dev_t device_ = 0;  // the file system the directory is on
};

// Why a write into the project was not made.
struct ProjectWriteError {
  enum class Reason {
    Link,            // a link (wherever it points, dangling too) is in the file's place
    NotRegularFile,  // a directory, FIFO, device or socket is
    InvalidValue,    // a value to be written is not of the plain form the file takes
    Failed,          // the file system refused (detail: its error)
  };
  Reason reason = Reason::Failed;
  std::string name;    // the file's name in the project
  std::string detail;  // Failed: the error, "open <path>: <why>"; InvalidValue: the key

  bool refused() const { return reason != Reason::Failed; }
  // The sentence for a refusal (no indent, no glyph); the detail for a failure.
  std::string text() const;
};

// The text of a failed write's failure line (printFailure, console/failure_line.h): "  " and the
// refusal, or `failedLead` and the file system's error.
std::string writeFailureLine(const ProjectWriteError& error, std::string_view failedLead = "");

class [[nodiscard]] WriteStatus {
 public:
  WriteStatus() = default;
  WriteStatus(ProjectWriteError error) : failed_(true), error_(std::move(error)) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const ProjectWriteError& error() const { return error_; }

 private:
  bool failed_ = false;
  ProjectWriteError error_;
};

template <class T>
class ProjectWrite : public ValueOr<T, ProjectWriteError> {
 public:
  using ValueOr<T, ProjectWriteError>::ValueOr;
  const ProjectWriteError& error() const { return this->failure(); }
};

// Why `name` (a name directly in the project) may not be written: a link or a special file is
// in its place. Nothing when it may (a regular file or nothing is there).
std::optional<ProjectWriteError> refusedWrite(const ProjectDir& dir, std::string_view name);

// Replaces (or creates) the file whole so that a reader sees the old text or the new: a
// temporary file made in the project (O_EXCL, O_NOFOLLOW, 0600) is written, flushed, given its
// mode (the replaced file's, else `mode`) and renamed over the name, which is never followed.
// A link or special file in the name's place is refused and nothing is written.
WriteStatus replaceProjectFile(const ProjectDir& dir, std::string_view name, std::string_view content,
                               mode_t mode);

// Creates the file (O_EXCL, O_NOFOLLOW) with `mode`; false when a regular file of that name is
// there already (left untouched). A link or special file there is refused. A failed write
// leaves no file behind.
ProjectWrite<bool> createProjectFile(const ProjectDir& dir, std::string_view name, std::string_view content,
                                     mode_t mode);

// The file's current text before it is replaced by a longer one: nothing when there is none;
// a link or special file is refused as a write is, a file larger than `limit` fails.
ProjectWrite<std::optional<std::string>> readForUpdate(const ProjectDir& dir, std::string_view name,
                                                       std::size_t limit);

}  // namespace kest
