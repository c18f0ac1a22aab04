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

std::string hideTokens(std::string_view text, std::size_t& hidden) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (auto token = findToken(text, pos)) {
    out.append(text, pos, token->begin - pos);
    out += RedactedMark;
    ++hidden;
    pos = token->begin + token->length;
  }
  out.append(text.substr(pos));
  return out;
}

std::string hidePrivateKeys(std::string_view text, std::size_t& hidden) {
  std::string out;
  std::size_t pos = 0;
  while (auto block = findPrivateKeyBlock(text, pos)) {
    out.append(text, pos, block->begin - pos);
    out += RedactedMark;
    ++hidden;
    pos = block->begin + block->length;
  }
  out.append(text.substr(pos));
  return out;
}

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
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

Redacted redactSecrets(std::string_view text, const std::vector<std::string>& knownValues) {
  Redacted result;
  std::string current = hidePrivateKeys(text, result.hidden);
  std::vector<std::string> values;
  for (const std::string& value : knownValues) {
    if (!value.empty()) values.push_back(value);
  }
  // A longer value first, so one that holds a shorter one is hidden whole.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& value : values) current = hideValue(current, value, result.hidden);
  result.text = hideTokens(current, result.hidden);
  return result;
}

std::vector<std::string> knownSecretValues(const Context& ctx, const Config& config) {
  std::vector<std::string> values;
  if (!config.token.empty()) values.push_back(config.token);
  for (const auto& [name, raw] : readEnvFile(ctx)) {
    std::string value = withoutQuotes(raw);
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
  return std::move(redacted.text);
}

}  // namespace kest
