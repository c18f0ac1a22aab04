// The project's .env file: deploy sends its variables to the app, the chat hides its values
// from the assistant.
#pragma once
#include <map>
#include <string>

namespace kest {

struct Context;

// The working directory's .env as a map: lines trimmed, empty and "#" lines skipped, split at
// the first "=", kept as they are after that (blanks and quotes included); later keys win. A
// missing or unreadable file gives an empty map, and so does one the project reader does not
// read (a link out of the project, a FIFO, a file of more than 16 MiB).
std::map<std::string, std::string> readEnvFile(const Context& ctx);
std::map<std::string, std::string> parseEnvFile(const std::string& content);

}  // namespace kest
