// Whole-file reads and crash-safe replacement of small files, with OS error texts.
#pragma once
#include <sys/types.h>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

// Reads the whole file. The error text names the operation and the path, as
// "open /x/config.json: Permission denied"; errnoOut receives errno on failure. Anything but a
// regular file or a directory (a FIFO, a device) is refused with "read <path>: not a regular
// file" instead of blocking or reading forever.
Result<std::string> readWholeFile(const std::string& path, int* errnoOut = nullptr);

// Creates the directory and any missing parents with `mode` (existing ones keep theirs).
Status makeDirectories(const std::string& path, mode_t mode);

// Replaces the file with `content` so that a reader sees either the old or the new text:
// a temporary file in the same directory is written, flushed to disk, given the old file's
// mode (or `newMode` when there is no old file) and renamed over the path. On failure the
// temporary file is removed and the old file is untouched.
Status replaceFileAtomically(const std::string& path, std::string_view content, mode_t newMode);

}  // namespace kest
