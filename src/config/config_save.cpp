#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/file_io.h"

namespace kest {

std::string serializeConfig(const Config& config) {
  nlohmann::ordered_json doc;
  doc["api_endpoint"] = config.APIEndpoint;
  doc["token"] = config.Token;
  doc["email"] = config.Email;
  doc["output_format"] = config.OutputFormat;
  // Bytes that are not UTF-8 become U+FFFD instead of aborting the save.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status Save(const Environment& env, const Config& config) {
  if (Status s = makeDirectories(ConfigDir(env), 0700); !s) return s;
  return replaceFileAtomically(ConfigPath(env), serializeConfig(config), 0600);
}

}  // namespace kest
