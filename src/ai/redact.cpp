// Hiding secrets in command output: known values, private keys and token shapes.
#include "ai/redact.h"

#include <algorithm>

#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "core/secret_forms.h"
#include "project/env_file.h"

namespace kest {
namespace {

constexpr std::size_t kShortestEnvSecret = 4;

// `text` with RedactedMark in place of every match `find` gives (private-key blocks, tokens).
std::string hideMatches(std::string_view text, std::size_t& hidden,
                        std::optional<SecretMatch> (*find)(std::string_view, std::size_t)) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Each match has to begin at or after `pos` and have a nonzero length, otherwise the scan would
  // not move forward.
  while (auto match = find(text, pos)) {
    out.append(text, pos, match->begin - pos);
    out += RedactedMark;
    ++hidden;
    pos = match->begin + match->length;
  }
  out.append(text.substr(pos));
  return out;
}

// `value` must not be empty: an empty one is found at every position and the loop would never
// advance. redactSecrets filters those out.
std::string hideValue(const std::string& text, std::string_view value, std::size_t& hidden) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(value, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += RedactedMark;
    ++hidden;
    pos = found + value.size();
  }
  out.append(text, pos);
  return out;
}

std::string withoutQuotes(std::string value) {
  value = trimSpace(value);
  // Just one matching pair is removed, and blanks inside it stay. The size test keeps a lone quote
  // from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

Redacted redactSecrets(std::string_view text, const std::vector<std::string>& knownValues) {
  Redacted result;
  // Key blocks go first, while their BEGIN and END lines are still intact; a known value replaced
  // inside one could break the match.
  std::string current = hideMatches(text, result.hidden, findPrivateKeyBlock);
  std::vector<std::string> values;
  for (const std::string& value : knownValues) {
    if (!value.empty()) values.push_back(value);
  }
  // A longer value first, so one that holds a shorter one is hidden whole.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // With "abcd" and "abcdef" both known, replacing the shorter first would leave "ef" visible.
  for (const std::string& value : values) current = hideValue(current, value, result.hidden);
  // Token shapes come last: replacing a token inside a longer known value would keep that value
  // from matching as a whole.
  result.text = hideMatches(current, result.hidden, findToken);
  return result;
}

std::vector<std::string> knownSecretValues(const Context& ctx, const Config& config) {
  std::vector<std::string> values;
  // The token is taken at any length; the minimum below applies to .env values only.
  if (!config.token.empty()) values.push_back(config.token);
  for (const auto& [name, raw] : readEnvFile(ctx)) {
    std::string value = withoutQuotes(raw);
    // The length is measured without the quotes, so "abc" in quotes counts as 3 bytes and is left
    // out. A duplicate would only cost another pass over the text.
    if (value.size() >= kShortestEnvSecret &&
        std::find(values.begin(), values.end(), value) == values.end()) {
      values.push_back(std::move(value));
    }
  }
  return values;
}

std::string redactForAI(Context& ctx, const Config& config, std::string_view text) {
  Redacted redacted = redactSecrets(text, knownSecretValues(ctx, config));
  if (redacted.hidden > 0) {
    printLine(ctx, Color::Grey,
              "  • Đã ẩn " + std::to_string(redacted.hidden) + " giá trị bí mật trước khi gửi cho AI");
  }
  // A member of a local is not moved implicitly on return, so std::move avoids copying the text.
  return std::move(redacted.text);
}

}  // namespace kest
