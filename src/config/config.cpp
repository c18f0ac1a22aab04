#include "config/config.h"

#include <cerrno>

#include <utf8proc.h>
#include <nlohmann/json.hpp>

#include "console/color.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "core/settings.h"
#include "util/file_io.h"
#include "util/json_decode.h"

namespace kest {
namespace {

// Compares a key from the file with a field's key, ignoring letter case the way Unicode
// simple case mapping does (so "TOKEN" and "Token" both fill the token).
bool sameKeyIgnoringCase(std::string_view key, std::string_view field) {
  auto next = [](std::string_view& s, utf8proc_int32_t& cp) {
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
    return true;
  };
  while (!key.empty() && !field.empty()) {
    utf8proc_int32_t a = 0, b = 0;
    if (!next(key, a) || !next(field, b)) return false;
    if (a == b) continue;
    if (utf8proc_tolower(a) == utf8proc_tolower(b)) continue;
    if (utf8proc_toupper(a) == utf8proc_toupper(b)) continue;
    return false;
  }
  return key.empty() && field.empty();
}

// Fills the record from the file's object; members are read in file order so that of two
// keys differing only in case the later wins.
Status applyFile(const std::string& path, const std::string& content, Config& config) {
  auto invalidConfig = [&](const std::string& cause) {
    return Error{"invalid config: " + path + ": " + cause};
  };
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(content);
  } catch (const std::exception& e) {
    return invalidConfig(decode::parserMessage(e));
  }
  if (!doc.is_object()) return invalidConfig(std::string("expected a JSON object, found ") + doc.type_name());

  struct Field {
    const char* key;
    std::string* value;
  };
  const Field fields[] = {
      {"api_endpoint", &config.apiEndpoint},
      {"token", &config.token},
      {"email", &config.email},
      {"output_format", &config.outputFormat},
  };
  for (const auto& [key, value] : doc.items()) {
    for (const Field& f : fields) {
      if (!sameKeyIgnoringCase(key, f.key)) continue;
      if (value.is_null()) break;
      if (!value.is_string()) {
        return invalidConfig("value of \"" + std::string(key) + "\" is a " + value.type_name() +
                             ", not a string");
      }
      *f.value = value.get<std::string>();
      break;
    }
  }
  return {};
}

// The environment's value, when it has one, in place of the file's; the file's is kept for
// saving, so a value given for one run is never stored.
void applyOverride(const Environment& env, const char* name, std::string& field,
                   std::optional<EnvironmentOverride>& record) {
  std::string value = env.get(name);
  if (value.empty()) return;
  record = EnvironmentOverride{field, value};
  field = std::move(value);
}

void applyOverrides(const Environment& env, Config& config) {
  applyOverride(env, "KEST_API_ENDPOINT", config.apiEndpoint, config.apiEndpointOverride);
  applyOverride(env, "KEST_TOKEN", config.token, config.tokenOverride);
}

Config defaults() {
  Config config;
  config.apiEndpoint = std::string(settings::kDefaultAPIEndpoint);
  config.outputFormat = "table";
  return config;
}

}  // namespace

Result<std::string> configDir(const Environment& env) {
  auto found = homeDirectory(env);
  if (!found) return found.error();
  std::string home = std::move(*found);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") return std::string("/.kest");
  return home + "/.kest";
}

Result<std::string> configPath(const Environment& env) {
  auto dir = configDir(env);
  if (!dir) return dir.error();
  return *dir + "/config.json";
}

Result<std::string> configBackupPath(const Environment& env) {
  auto path = configPath(env);
  if (!path) return path.error();
  return *path + ".bak";
}

Result<Config> loadConfig(const Environment& env, ConfigUse use) {
  auto path = configPath(env);
  if (!path) return path.error();
  Config config = defaults();

  int err = 0;
  auto content = readWholeFile(*path, &err, kMaxConfigBytes);
  Status usable;
  if (!content) {
    // No file yet (a CI runner has none): defaults, with the environment's values on top.
    if (err == ENOENT) {
      applyOverrides(env, config);
      return config;
    }
    // A file that cannot be opened or read stays an error for every command: replacing it
    // would not help, or would hide a mistake (a directory, a FIFO).
    if (err != EFBIG) return content.error();
    usable = content.error();
  } else {
    usable = applyFile(*path, *content, config);
  }
  if (!usable) {
    if (use == ConfigUse::Read) return usable.error();
    config = defaults();
    config.replacesUnusableFile = true;
  }

  applyOverrides(env, config);
  return config;
}

std::optional<Config> loadConfigOrReport(Context& ctx, ConfigUse use) {
  auto config = loadConfig(ctx.env, use);
  if (!config) {
    printFailure(ctx, config.error().message);
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace kest
