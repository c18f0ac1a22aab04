/*
 * Replaces secrets in a text with a mark and counts the replacements, and gathers the
 * environment's values that should be hidden. The text runs through successive passes, each
 * working on the output of the one before: private key blocks, known values, tokens, then the
 * values findSecretValue recognises. All of them add to the one counter in the result.
 */
#include "core/redaction.h"

#include <algorithm>
#include <optional>

#include "core/context.h"
#include "core/secret_forms.h"

namespace kest {
namespace {

// `text` with kRedactedMark in place of every span `find` gives, searched from where the last
// one ended.
template <class Find>
std::string hideMatches(std::string_view text, std::size_t& hidden, Find find) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The span must start at or after pos and not be empty, or the loop would not advance.
    auto match = find(text, pos);
    if (!match) break;
    out.append(text, pos, match->begin - pos);
    out += kRedactedMark;
    ++hidden;
    pos = match->begin + match->length;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// value must not be empty: it would match at pos each time and the loop would never end.
// redactSecrets drops empty values beforehand.
std::string hideValue(const std::string& text, std::string_view value, std::size_t& hidden) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(value, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += kRedactedMark;
    ++hidden;
    pos = found + value.size();
  }
  out.append(text, pos);
  return out;
}

// A value already hidden is not hidden again.
std::optional<ValueSpan> findUnhiddenValue(std::string_view text, std::size_t from) {
  while (auto span = findSecretValue(text, from)) {
    if (!text.substr(span->begin).starts_with(kRedactedMark)) return span;
    // Resumes just after the mark, so a secret later in the text is still found.
    from = span->begin + kRedactedMark.size();
  }
  return std::nullopt;
}

}  // namespace

Redacted redactSecrets(std::string_view text, const std::vector<std::string>& knownValues) {
  Redacted result;
  std::string current = hideMatches(
      text, result.hidden, [](std::string_view t, std::size_t from) { return findPrivateKeyBlock(t, from); });
  std::vector<std::string> values;
  for (const std::string& value : knownValues) {
    if (!value.empty()) values.push_back(value);
  }
  // A longer value first, so one that holds a shorter one is hidden whole.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // With abc and abcdef both known, the reverse order would leave the def of the longer one
  // readable.
  for (const std::string& value : values) current = hideValue(current, value, result.hidden);
  current = hideMatches(current, result.hidden,
                        [](std::string_view t, std::size_t from) { return findToken(t, from); });
  result.text = hideMatches(current, result.hidden, findUnhiddenValue);
  return result;
}

void addKnownValue(std::vector<std::string>& values, std::string value, std::size_t shortest) {
  if (value.size() < shortest) return;
  if (std::find(values.begin(), values.end(), value) != values.end()) return;
  values.push_back(std::move(value));
}

std::vector<std::string> environmentSecretValues(const Context& ctx) {
  std::vector<std::string> values;
  addKnownValue(values, ctx.env.get("KEST_TOKEN"), 1);
  for (const std::string& entry : ctx.procs.inheritedEnvironment()) {
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string_view name = std::string_view(entry).substr(0, eq);
    // The minimum of 8 keeps a short setting, such as an AWS_ variable set to true, from hiding
    // that word throughout the text.
    if (looksSecretName(name) || name.starts_with("AWS_")) addKnownValue(values, entry.substr(eq + 1), 8);
  }
  return values;
}

}  // namespace kest
