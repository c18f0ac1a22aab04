#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/file_io.h"

namespace kest {

std::string serializeConfig(const Config& config) {
  nlohmann::ordered_json doc;
  doc["api_endpoint"] = config.apiEndpoint;
  doc["token"] = config.token;
  doc["email"] = config.email;
  doc["output_format"] = config.outputFormat;
  // Bytes that are not UTF-8 become U+FFFD instead of aborting the save.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status saveConfig(const Environment& env, const Config& config) {
  if (Status s = makeDirectories(configDir(env), 0700); !s) return s;
  return replaceFileAtomically(configPath(env), serializeConfig(config), 0600);
}

}  // namespace kest
