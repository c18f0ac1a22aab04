// Pieces shared by deploy and push: the project directory, its Dockerfile and .env.
#pragma once
#include <map>
#include <string>

namespace kest {

struct Context;

// The working directory as a path for the detector ("." when it is the process's own).
std::string projectDir(const Context& ctx);
// True when a file (or anything) named Dockerfile is in the working directory.
bool hasDockerfile(const Context& ctx);

// The working directory's .env as a map: lines trimmed, empty and "#" lines skipped, split at
// the first "=", kept as they are after that (blanks and quotes included); later keys win. A
// missing or unreadable file gives an empty map.
std::map<std::string, std::string> readEnvFile(const Context& ctx);
std::map<std::string, std::string> parseEnvFile(const std::string& content);

}  // namespace kest
