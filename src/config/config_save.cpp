#include <sys/stat.h>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "util/file_io.h"

namespace kest {

namespace {

// What the file is to hold for a field the environment may have replaced.
const std::string& storedValue(const std::string& field, const std::optional<EnvironmentOverride>& override) {
  return override && field == override->envValue ? override->fileValue : field;
}

}  // namespace

std::string serializeConfig(const Config& config) {
  nlohmann::ordered_json doc;
  doc["api_endpoint"] = storedValue(config.apiEndpoint, config.apiEndpointOverride);
  doc["token"] = storedValue(config.token, config.tokenOverride);
  doc["email"] = config.email;
  doc["output_format"] = config.outputFormat;
  // Bytes that are not UTF-8 become U+FFFD instead of aborting the save.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status saveConfig(const Environment& env, const Config& config) {
  auto dir = configDir(env);
  if (!dir) return dir.error();
  const std::string path = *dir + "/config.json";
  if (Status s = makeDirectories(*dir, 0700); !s) return s;
  // An existing directory is closed to group and others as a new one is (0755 becomes 0700);
  // the owner's own bits stay, so a directory made read-only still refuses the save.
  struct stat st {};
  if (::stat(dir->c_str(), &st) == 0 && (st.st_mode & 077) != 0 &&
      ::chmod(dir->c_str(), st.st_mode & 0700) != 0)
    return osError("chmod", *dir, errno);
  if (config.replacesUnusableFile) {
    // Never lose what was there: without the copy nothing is replaced.
    if (Status kept = copyFileAtomically(path, path + ".bak", 0600); !kept) return kept;
  }
  return replaceFileAtomically(path, serializeConfig(config), 0600, FileMode::Exactly);
}

}  // namespace kest
