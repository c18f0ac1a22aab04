// The few file-system questions project detection asks. None of them reports an error: a file
// that cannot be examined counts as absent, unreadable or without the word. Every look and
// read goes through the project reader: a link out of the project is never followed.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "project/project_files.h"

namespace kest {

// The most of a marker file detection reads; a larger one counts as unreadable.
inline constexpr std::size_t kMarkerFileLimit = 16 << 20;

// True when the project holds the entry itself: a file, a directory, a FIFO or device (which
// no read opens), or a link to a file inside the project. A link not followed (out of the
// project, dangling, to a directory) is absent.
bool fileExists(const ProjectDir& dir, std::string_view name);

// True when the directory itself (not its subdirectories) holds an entry that is not a
// directory and whose name ends with `suffix`, byte for byte. False when it cannot be listed.
bool hasFileWithExt(const std::string& dir, std::string_view suffix);
// The same for several suffixes in a single pass over the listing.
bool hasFileWithExt(const std::string& dir, std::initializer_list<std::string_view> suffixes);

// The whole content of a file the project reader reads (at most kMarkerFileLimit bytes), or
// nothing.
std::optional<std::string> readFileText(const ProjectDir& dir, std::string_view name);

// True when the lower-cased content holds the lower-cased word (Unicode case mapping).
bool mentions(std::string_view content, std::string_view word);

// Reads the whole file and tells whether it mentions the word; false when it is unreadable.
bool containsInFile(const ProjectDir& dir, std::string_view name, std::string_view word);

}  // namespace kest
