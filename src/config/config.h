// The per-user configuration file (~/.kest/config.json).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace kest {

class Environment;
struct Context;

// A value the environment put in place of the file's (KEST_API_ENDPOINT, KEST_TOKEN), with
// the file's own value.
struct EnvironmentOverride {
  std::string fileValue;
  std::string envValue;
};

struct Config {
  std::string apiEndpoint;
  std::string token;
  std::string email;
  std::string outputFormat;
  // Set by loadConfig for each field the environment replaced. While the field still holds the
  // environment's value, a save writes the file's value instead: a token or endpoint given for
  // one run is never stored.
  std::optional<EnvironmentOverride> apiEndpointOverride{};
  std::optional<EnvironmentOverride> tokenOverride{};
  // The file could not be used and was read as defaults (ConfigUse::Rewrite): the next save
  // first keeps it as config.json.bak.
  bool replacesUnusableFile{false};
};

// The largest configuration file read; the tool itself writes a few hundred bytes.
inline constexpr std::uint64_t kMaxConfigBytes = std::uint64_t{1} << 20;

// <home>/.kest, the home directory as homeDirectory() finds it (an error when there is none
// or HOME is relative).
Result<std::string> configDir(const Environment& env);
// configDir()/config.json
Result<std::string> configPath(const Environment& env);
// Where a file that could not be used is kept when login or logout replaces it.
Result<std::string> configBackupPath(const Environment& env);

enum class ConfigUse {
  Read,     // a file that cannot be used is an error naming it
  Rewrite,  // login and logout: such a file reads as defaults and is replaced, kept as .bak
};

// Defaults when the file does not exist, the file's values otherwise; KEST_API_ENDPOINT and
// KEST_TOKEN are applied on top of either (nothing is written for them). A file that is not a JSON object of
// strings, or is larger than kMaxConfigBytes, is an error naming the file (ConfigUse::Read).
Result<Config> loadConfig(const Environment& env, ConfigUse use = ConfigUse::Read);
// Writes the whole record atomically (temporary file renamed over the old one, through a
// symbolic link to the file it points at): the file is left 0600, whatever it was, and its
// directory closed to group and others (a new one is made 0700), since the file holds the token.
Status saveConfig(const Environment& env, const Config& config);

// The text Save writes.
std::string serializeConfig(const Config& config);

// Loads the configuration for a command; on failure prints "✕ <error>" in red and returns nothing.
std::optional<Config> loadConfigOrReport(Context& ctx, ConfigUse use = ConfigUse::Read);

// The not-logged-in line.
inline constexpr const char* kNotLoggedInLine = "Chưa đăng nhập. Chạy: kest-container login";

}  // namespace kest
