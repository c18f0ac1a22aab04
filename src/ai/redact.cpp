// Hiding secrets in command output: known values, private keys and token shapes.
#include "ai/redact.h"

#include <algorithm>
#include <array>

#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "project/env_file.h"

namespace kest {
namespace {

constexpr std::size_t kShortestEnvSecret = 4;

bool isUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isAlnum(char c) { return isUpperOrDigit(c) || (c >= 'a' && c <= 'z'); }
bool isAlnumOrUnderscore(char c) { return isAlnum(c) || c == '_'; }
bool isAlnumOrDash(char c) { return isAlnum(c) || c == '-'; }
bool isUrlSafe(char c) { return isAlnum(c) || c == '_' || c == '-'; }

// A token shape: its prefix, then a run of body characters at least minBody long (exactly
// minBody when `exact`).
struct TokenForm {
  std::string_view prefix;
  bool (*body)(char);
  std::size_t minBody;
  bool exact = false;
};

constexpr std::array<TokenForm, 16> kTokenForms = {{
    {"AKIA", isUpperOrDigit, 16, true},
    {"ASIA", isUpperOrDigit, 16, true},
    {"github_pat_", isAlnumOrUnderscore, 20},
    {"ghp_", isAlnum, 20},
    {"gho_", isAlnum, 20},
    {"ghu_", isAlnum, 20},
    {"ghs_", isAlnum, 20},
    {"ghr_", isAlnum, 20},
    {"xoxa-", isAlnumOrDash, 10},
    {"xoxb-", isAlnumOrDash, 10},
    {"xoxp-", isAlnumOrDash, 10},
    {"xoxr-", isAlnumOrDash, 10},
    {"xoxs-", isAlnumOrDash, 10},
    {"AIza", isUrlSafe, 30},
    {"glpat-", isUrlSafe, 20},
    {"sk-", isUrlSafe, 20},
}};

// The length of the token starting at `pos`, or 0 when none does.
std::size_t tokenAt(std::string_view text, std::size_t pos) {
  for (const TokenForm& form : kTokenForms) {
    if (text.substr(pos, form.prefix.size()) != form.prefix) continue;
    std::size_t end = pos + form.prefix.size();
    while (end < text.size() && form.body(text[end])) ++end;
    std::size_t body = end - pos - form.prefix.size();
    if (form.exact ? body == form.minBody : body >= form.minBody) return end - pos;
  }
  return 0;
}

std::string hideTokens(std::string_view text, std::size_t& hidden) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A token starts a word: "task-…" or "AKIA" inside a longer word are not tokens.
    bool wordStart = pos == 0 || !isUrlSafe(text[pos - 1]);
    std::size_t length = wordStart ? tokenAt(text, pos) : 0;
    if (length > 0) {
      out += RedactedMark;
      ++hidden;
      pos += length;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

std::string hidePrivateKeys(std::string_view text, std::size_t& hidden) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kEnd = "-----END ";
  constexpr std::string_view kDashes = "-----";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t begin = text.find(kBegin, pos);
    if (begin == std::string_view::npos) break;
    std::size_t labelEnd = text.find(kDashes, begin + kBegin.size());
    std::size_t lineEnd = text.find('\n', begin);
    std::string_view label = labelEnd == std::string_view::npos
                                 ? std::string_view()
                                 : text.substr(begin + kBegin.size(), labelEnd - begin - kBegin.size());
    if (labelEnd == std::string_view::npos || labelEnd > lineEnd ||
        label.find("PRIVATE KEY") == std::string_view::npos) {
      out += text.substr(pos, begin + 1 - pos);
      pos = begin + 1;
      continue;
    }
    std::size_t blockEnd = text.size();  // cut off before its end: hide the rest
    std::size_t end = text.find(kEnd, labelEnd + kDashes.size());
    if (end != std::string_view::npos) {
      std::size_t closing = text.find(kDashes, end + kEnd.size());
      if (closing != std::string_view::npos) blockEnd = closing + kDashes.size();
    }
    out += text.substr(pos, begin - pos);
    out += RedactedMark;
    ++hidden;
    pos = blockEnd;
  }
  out += text.substr(std::min(pos, text.size()));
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
