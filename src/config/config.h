// The per-user configuration file (~/.kest/config.json).
#pragma once
#include <optional>
#include <string>

#include "core/result.h"

namespace kest {

class Environment;
struct Context;

struct Config {
  std::string APIEndpoint;
  std::string Token;
  std::string Email;
  std::string OutputFormat;
};

// $HOME/.kest (relative ".kest" when HOME is unset).
std::string ConfigDir(const Environment& env);
// ConfigDir()/config.json
std::string ConfigPath(const Environment& env);

// Defaults when the file does not exist; the file's values otherwise, with KEST_API_ENDPOINT
// and KEST_TOKEN applied on top.
Result<Config> Load(const Environment& env);
// Writes the whole record atomically (temporary file renamed over the old one).
Status Save(const Environment& env, const Config& config);

// The text Save writes.
std::string serializeConfig(const Config& config);

// Loads the configuration for a command; on failure prints "✕ <error>" in red and returns nothing.
std::optional<Config> loadConfigOrReport(Context& ctx);

// The not-logged-in line.
inline constexpr const char* NotLoggedInLine = "Chưa đăng nhập. Chạy: kest-container login";

}  // namespace kest
