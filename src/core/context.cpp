#include "core/context.h"

namespace kest {

std::string Context::path(std::string_view name) const {
  if (cwd.empty()) return std::string(name);
  std::string full = cwd;
  if (full.back() != '/') full += '/';
  full += name;
  return full;
}

bool colorWanted(const Environment& env, bool stdoutIsTerminal) {
  if (!env.get("NO_COLOR").empty()) return false;
  if (env.get("TERM") == "dumb") return false;
  return stdoutIsTerminal;
}

}  // namespace kest
