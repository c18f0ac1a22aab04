/*
 * Scans text for secrets in two independent ways, each returning the first match as an offset and
 * length into the text given. The token search walks byte by byte, passing over most positions
 * with a first-byte table before it tries the prefixes and their body tests. The private-key
 * search looks for BEGIN and END markers and may span many lines. Neither keeps state between
 * calls.
 */
#include "core/secret_forms.h"

#include <array>

namespace kest {
namespace {

bool isUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isAlnum(char c) { return isUpperOrDigit(c) || (c >= 'a' && c <= 'z'); }
bool isAlnumOrUnderscore(char c) { return isAlnum(c) || c == '_'; }
bool isAlnumOrDash(char c) { return isAlnum(c) || c == '-'; }
bool isUrlSafe(char c) { return isAlnum(c) || c == '_' || c == '-'; }

// A token shape: its prefix, then a run of body characters at least minBody long (exactly
// minBody when `exact`).
struct TokenForm {
  SecretForm form;
  std::string_view prefix;
  bool (*body)(char);
  std::size_t minBody;
  bool exact = false;
};

// No prefix here begins another one, so at most one row can match at a position and the order of
// rows does not matter.
constexpr std::array<TokenForm, 16> kTokenForms = {{
    {SecretForm::AwsAccessKey, "AKIA", isUpperOrDigit, 16, true},
    {SecretForm::AwsAccessKey, "ASIA", isUpperOrDigit, 16, true},
    {SecretForm::GitHubToken, "github_pat_", isAlnumOrUnderscore, 20},
    {SecretForm::GitHubToken, "ghp_", isAlnum, 20},
    {SecretForm::GitHubToken, "gho_", isAlnum, 20},
    {SecretForm::GitHubToken, "ghu_", isAlnum, 20},
    {SecretForm::GitHubToken, "ghs_", isAlnum, 20},
    {SecretForm::GitHubToken, "ghr_", isAlnum, 20},
    {SecretForm::SlackToken, "xoxa-", isAlnumOrDash, 10},
    {SecretForm::SlackToken, "xoxb-", isAlnumOrDash, 10},
    {SecretForm::SlackToken, "xoxp-", isAlnumOrDash, 10},
    {SecretForm::SlackToken, "xoxr-", isAlnumOrDash, 10},
    {SecretForm::SlackToken, "xoxs-", isAlnumOrDash, 10},
    {SecretForm::GoogleApiKey, "AIza", isUrlSafe, 30},
    {SecretForm::GitLabToken, "glpat-", isUrlSafe, 20},
    {SecretForm::OpenAIKey, "sk-", isUrlSafe, 20},
}};

// The first bytes of the prefixes, so that most positions of a long text are passed over
// with one table look-up.
constexpr std::array<bool, 256> kFirstBytes = [] {
  std::array<bool, 256> table{};
  for (const TokenForm& form : kTokenForms) table[static_cast<unsigned char>(form.prefix[0])] = true;
  return table;
}();

std::optional<SecretMatch> tokenAt(std::string_view text, std::size_t pos) {
  for (const TokenForm& form : kTokenForms) {
    // substr clips at the end of the text, so a prefix cut off there compares unequal.
    if (text.substr(pos, form.prefix.size()) != form.prefix) continue;
    std::size_t end = pos + form.prefix.size();
    while (end < text.size() && form.body(text[end])) ++end;
    std::size_t body = end - pos - form.prefix.size();
    // The run was taken as far as it goes: AKIA and 17 capitals fail the exact 16, while ghp_ and
    // 36 letters pass the minimum of 20.
    if (form.exact ? body == form.minBody : body >= form.minBody)
      return SecretMatch{form.form, pos, end - pos};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SecretMatch> findToken(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    // Where char is signed, a byte such as 0xC3 would give a negative index without the cast.
    if (!kFirstBytes[static_cast<unsigned char>(text[pos])]) continue;
    // Looks at the byte before `from` too, so a search resumed inside a word does not take its
    // remainder for a token.
    if (pos > 0 && isUrlSafe(text[pos - 1])) continue;
    if (auto match = tokenAt(text, pos)) return match;
  }
  return std::nullopt;
}

std::optional<SecretMatch> findPrivateKeyBlock(std::string_view text, std::size_t from) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kEnd = "-----END ";
  constexpr std::string_view kDashes = "-----";
  std::size_t pos = from;
  while (true) {
    std::size_t begin = text.find(kBegin, pos);
    if (begin == std::string_view::npos) return std::nullopt;
    std::size_t labelEnd = text.find(kDashes, begin + kBegin.size());
    std::size_t lineEnd = text.find('\n', begin);
    std::string_view label = labelEnd == std::string_view::npos
                                 ? std::string_view()
                                 : text.substr(begin + kBegin.size(), labelEnd - begin - kBegin.size());
    // The label must close on its own line; with no newline left, lineEnd is npos, the largest
    // value, and the header still passes.
    if (labelEnd == std::string_view::npos || labelEnd > lineEnd ||
        label.find("PRIVATE KEY") == std::string_view::npos) {
      pos = begin + 1;
      continue;
    }
    std::size_t blockEnd = text.size();  // cut off before its end: the rest belongs to it
    std::size_t end = text.find(kEnd, labelEnd + kDashes.size());
    // An END marker that lacks its closing dashes also leaves the block running to the end of the
    // text.
    if (end != std::string_view::npos) {
      std::size_t closing = text.find(kDashes, end + kEnd.size());
      if (closing != std::string_view::npos) blockEnd = closing + kDashes.size();
    }
    return SecretMatch{SecretForm::PrivateKey, begin, blockEnd - begin};
  }
}

}  // namespace kest
