// Hiding secrets in what goes to the assistant: known values, private keys, token shapes and
// the values of secret keys.
#include "ai/redact.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/ascii.h"
#include "core/context.h"
#include "core/secret_forms.h"
#include "project/env_file.h"

namespace kest {
namespace {

// Trims first, then drops one matching pair of quotes: `"a b"` gives `a b`, while `"a'` stays as
// it is. Blanks inside the quotes survive.
std::string withoutQuotes(std::string value) {
  value = trimSpace(value);
  // A lone quote is its own front and back, so without the size check `size() - 2` would wrap
  // around.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// ASCII names only: `A_1` passes; `1A`, `export A` and the empty name do not. This keeps
// printedEnvironmentValues from reading prose that holds an equals sign as a variable.
bool isVariableName(std::string_view name) {
  if (name.empty() || isDigit(name[0])) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_')) return false;
  }
  return true;
}

// Walks arrays and objects to any depth and takes only string values. Object keys, numbers and
// booleans add nothing.
void addJsonStrings(const nlohmann::json& value, std::vector<std::string>& values) {
  if (value.is_string()) {
    addKnownValue(values, value.get<std::string>());
  } else if (value.is_structured()) {
    for (const auto& item : value) addJsonStrings(item, values);
  }
}

}  // namespace

std::vector<std::string> knownSecretValues(const Context& ctx, const Config& config) {
  std::vector<std::string> values;
  // A token is hidden whatever its length.
  addKnownValue(values, config.token, 1);
  if (config.tokenOverride) {
    addKnownValue(values, config.tokenOverride->fileValue, 1);
    addKnownValue(values, config.tokenOverride->envValue, 1);
  }
  for (std::string& value : environmentSecretValues(ctx)) addKnownValue(values, std::move(value));
  // Programs print the bare value, so one kept with its quotes would not match their output.
  for (const auto& [name, raw] : readEnvFile(ctx)) addKnownValue(values, withoutQuotes(raw));
  return values;
}

std::string redactForAI(Context& ctx, const Config& config, std::string_view text,
                        const std::vector<std::string>& extraValues) {
  std::vector<std::string> known = knownSecretValues(ctx, config);
  for (const std::string& value : extraValues) addKnownValue(known, value);
  Redacted redacted = redactSecrets(text, known);
  if (redacted.hidden > 0) {
    printLine(ctx, Color::Grey,
              "  • Đã ẩn " + std::to_string(redacted.hidden) + " giá trị bí mật trước khi gửi cho AI");
  }
  return std::move(redacted.text);
}

// Edits both lists in place. The values are collected once for the whole request, and the counts
// of hidden values are dropped, so unlike redactForAI nothing is printed.
void redactRequest(const Context& ctx, const Config& config, std::vector<ChatContext>& context,
                   Conversation& messages) {
  const std::vector<std::string> known = knownSecretValues(ctx, config);
  for (ChatContext& item : context) item.content = redactSecrets(item.content, known).text;
  for (ChatMessage& message : messages) message.content = redactSecrets(message.content, known).text;
}

std::vector<std::string> printedEnvironmentValues(std::string_view output) {
  std::vector<std::string> values;
  // With exceptions off, a failed parse gives a discarded value, which sends the output to the
  // line reader below. Output that parses as a whole is never read as lines.
  nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
  if (!document.is_discarded()) {
    addJsonStrings(document, values);
    return values;
  }
  for (std::string_view line : splitLines(output)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splits at the first equals sign, so `URL=a?b=c` gives the value `a?b=c`.
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && isVariableName(line.substr(0, eq))) {
      addKnownValue(values, std::string(line.substr(eq + 1)));
    }
  }
  return values;
}

}  // namespace kest
