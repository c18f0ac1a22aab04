// The per-user configuration file (~/.kest/config.json).
#pragma once
#include <optional>
#include <string>

#include "core/result.h"

namespace kest {

class Environment;
struct Context;

struct Config {
  std::string apiEndpoint;
  std::string token;
  std::string email;
  std::string outputFormat;
};

// $HOME/.kest (relative ".kest" when HOME is unset).
std::string configDir(const Environment& env);
// configDir()/config.json
std::string configPath(const Environment& env);

// Defaults when the file does not exist; the file's values otherwise, with KEST_API_ENDPOINT
// and KEST_TOKEN applied on top.
Result<Config> loadConfig(const Environment& env);
// Writes the whole record atomically (temporary file renamed over the old one).
Status saveConfig(const Environment& env, const Config& config);

// The text Save writes.
std::string serializeConfig(const Config& config);

// Loads the configuration for a command; on failure prints "✕ <error>" in red and returns nothing.
std::optional<Config> loadConfigOrReport(Context& ctx);

// The not-logged-in line.
inline constexpr const char* NotLoggedInLine = "Chưa đăng nhập. Chạy: kest-container login";

}  // namespace kest
