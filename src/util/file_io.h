// Whole-file reads and crash-safe replacement of small files, with OS error texts.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

// A failed system call on a file as the tool says it: "<op> <path>: <strerror(err)>", e.g.
// "open /x/config.json: Permission denied".
Error osError(std::string_view op, const std::string& path, int err);

// Reads the whole file. The error text names the operation and the path, as
// "open /x/config.json: Permission denied"; errnoOut receives errno on failure. Anything but a
// regular file or a directory (a FIFO, a device) is refused with "read <path>: not a regular
// file" instead of blocking or reading forever. A file of more than maxBytes is refused with
// "read <path>: file larger than <size>" (errno EFBIG) before anything is kept in memory; the
// bytes are counted as they arrive too, so a file that grows while read is refused as well.
Result<std::string> readWholeFile(const std::string& path, int* errnoOut = nullptr,
                                  std::uint64_t maxBytes = UINT64_MAX);

using PieceConsumer = std::function<Status(std::string_view piece)>;

// Reads the file from start to end in pieces of up to 64 KiB, handing each to `consume`, which
// may stop the reading with an error (returned as it is). Open and read errors read as
// readWholeFile's. Any kind of file is read, so a bound on the size is the caller's.
Status readFileInPieces(const std::string& path, const PieceConsumer& consume);
// The same from an open descriptor, from where it stands; `path` names it in a read error.
Status readDescriptorInPieces(int fd, const std::string& path, const PieceConsumer& consume);

// How openBeneath keeps a path inside its directory.
enum class Beneath {
  Kernel,      // openat2's RESOLVE_BENEATH, or PathPrefix where the kernel has no openat2
  PathPrefix,  // the resolved path must start with the directory's resolved path
};

// Opens `relative` inside the directory open as `dirFd` (whose path is `dirPath`) so that it
// never resolves outside it: no "..", absolute link or link pointing out, no magic link of
// /proc; O_CLOEXEC is added to `flags`. -1 with errno on failure (EXDEV for a way out, ELOOP
// or ENOENT for a dangling or looping link).
int openBeneath(int dirFd, const std::string& dirPath, const std::string& relative, int flags,
                Beneath rule = Beneath::Kernel);

// The one reader of a file's head: reads the descriptor from where it stands to its end,
// keeping at most `limit` bytes; `cut` (when given) tells whether more were there (one byte
// past the limit is read to know, never more). Nothing on a read error, with errno set. How
// the file was opened (and whether it may be read at all) is the caller's: the project's
// files are opened by ProjectDir (project/project_files.h), never by path.
std::optional<std::string> readDescriptor(int fd, std::size_t limit, bool* cut = nullptr);

// Writes all of `content`, retrying short writes; false with errno on failure.
bool writeDescriptor(int fd, std::string_view content);

// Copies what is left of `from` into `to`; the error names fromPath for a failed read and
// toPath for a failed write.
Status copyDescriptor(int from, const std::string& fromPath, int to, const std::string& toPath);

// Creates the directory and any missing parents with `mode` (existing ones keep theirs).
Status makeDirectories(const std::string& path, mode_t mode);

// Which mode replaceFileAtomically gives the new file.
enum class FileMode {
  KeepExisting,  // the old file's, or the mode given when there is none
  Exactly,       // the mode given, whatever the old file had (a file holding a secret)
};

// Replaces the file with `content` so that a reader sees either the old or the new text:
// a temporary file in the same directory (created 0600) is written, flushed to disk, given its
// mode (see FileMode) and renamed over the path. A symbolic link is followed: the file it
// points at is replaced and the link stays. On failure the temporary file is removed and the
// old file is untouched.
Status replaceFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                             FileMode rule = FileMode::KeepExisting);

// Copies the file at `from` to `to` the same crash-safe way, given exactly `mode`, reading and
// writing piece by piece (the file may be large).
Status copyFileAtomically(const std::string& from, const std::string& to, mode_t mode);

}  // namespace kest
