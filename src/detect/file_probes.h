// The few file-system questions project detection asks. None of them reports an error: a file
// that cannot be examined counts as absent, unreadable or without the word.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kest {

// True when a status query on the path succeeds (files and directories alike; symbolic links
// are followed, so a broken link is absent).
bool fileExists(const std::string& path);

// True when the directory itself (not its subdirectories) holds an entry that is not a
// directory and whose name ends with `suffix`, byte for byte. False when it cannot be listed.
bool hasFileWithExt(const std::string& dir, std::string_view suffix);
// The same for several suffixes in a single pass over the listing.
bool hasFileWithExt(const std::string& dir, std::initializer_list<std::string_view> suffixes);

// The whole content of a regular file, or nothing when it cannot be opened or read or is no
// regular file (a FIFO or a device).
std::optional<std::string> readFileText(const std::string& path);

// True when the lower-cased content holds the lower-cased word (Unicode case mapping).
bool mentions(std::string_view content, std::string_view word);

// Reads the whole file and tells whether it mentions the word; false when it is unreadable.
bool containsInFile(const std::string& path, std::string_view word);

}  // namespace kest
