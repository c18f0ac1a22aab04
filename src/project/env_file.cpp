/*
 * Reads the working directory's .env into a map, line by line, with no unquoting or expansion of
 * values.
 */
#include "project/env_file.h"

#include "console/text.h"
#include "core/context.h"
#include "project/project_files.h"

namespace kest {

std::map<std::string, std::string> parseEnvFile(const std::string& content) {
  std::map<std::string, std::string> vars;
  size_t start = 0;
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = trimSpace(std::string_view(content).substr(start, end - start));
    // With no line feed left, this puts start past content.size() and ends the loop.
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the whole line was trimmed, so "A = 1" stores the key "A " with the value " 1".
    vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return vars;
}

namespace {

constexpr std::size_t kEnvFileLimit = 16 << 20;

}  // namespace

std::map<std::string, std::string> readEnvFile(const Context& ctx) {
  auto content = ProjectDir(ctx.path(".")).readAll(".env", kEnvFileLimit);
  if (!content) return {};
  return parseEnvFile(*content);
}

}  // namespace kest
