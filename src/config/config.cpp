#include "config/config.h"

#include <cerrno>

#include <utf8proc.h>
#include <nlohmann/json.hpp>

#include "config/file_io.h"
#include "console/color.h"
#include "core/context.h"
#include "core/settings.h"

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

// The parser's own wording without its "[json.exception.…] " tag.
std::string parserMessage(const std::exception& e) {
  std::string what = e.what();
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

Error invalidConfig(const std::string& cause) { return Error{"invalid config: " + cause}; }

// Fills the record from the file's object; members are read in file order so that of two
// keys differing only in case the later wins.
Status applyFile(const std::string& content, Config& config) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(content);
  } catch (const std::exception& e) {
    return invalidConfig(parserMessage(e));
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

}  // namespace

std::string configDir(const Environment& env) {
  std::string home = env.get("HOME");
  if (home.empty()) return ".kest";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") return "/.kest";
  return home + "/.kest";
}

std::string configPath(const Environment& env) { return configDir(env) + "/config.json"; }

Result<Config> loadConfig(const Environment& env) {
  Config config;
  config.apiEndpoint = std::string(settings::DefaultAPIEndpoint);
  config.outputFormat = "table";

  int err = 0;
  auto content = readWholeFile(configPath(env), &err);
  if (!content) {
    // No file yet: defaults, and the environment is deliberately not consulted.
    if (err == ENOENT) return config;
    return content.error();
  }
  if (Status s = applyFile(*content, config); !s) return s.error();

  if (std::string v = env.get("KEST_API_ENDPOINT"); !v.empty()) config.apiEndpoint = v;
  if (std::string v = env.get("KEST_TOKEN"); !v.empty()) config.token = v;
  return config;
}

std::optional<Config> loadConfigOrReport(Context& ctx) {
  auto config = loadConfig(ctx.env);
  if (!config) {
    printLine(ctx, Color::Red, "✕ " + config.error().message);
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace kest
