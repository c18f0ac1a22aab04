/*
 * Joins names to the working directory and reads the environment to settle the home directory and
 * the use of colour.
 */
#include "core/context.h"

namespace kest {

std::string Context::path(std::string_view name) const {
  if (cwd.empty()) return std::string(name);
  std::string full = cwd;
  if (full.back() != '/') full += '/';
  full += name;
  return full;
}

Result<std::string> homeDirectory(const Environment& env) {
  std::string home = env.get("HOME");
  // get() returns the empty text for an unset variable, so unset and empty HOME both fall through
  // to the password database.
  if (home.empty()) {
    home = env.passwordDatabaseHome();
    if (home.empty())
      return Error{"HOME is not set and the password database has no home directory for this user"};
  }
  // Applies to whichever source gave the path.
  if (home.front() != '/') return Error{"HOME is not an absolute path: " + home};
  return home;
}

bool colorWanted(const Environment& env, bool stdoutIsTerminal) {
  // An empty NO_COLOR does not turn colour off.
  if (!env.get("NO_COLOR").empty()) return false;
  if (env.get("TERM") == "dumb") return false;
  return stdoutIsTerminal;
}

}  // namespace kest
