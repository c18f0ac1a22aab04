#include "core/secret_forms.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ascii.h"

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

namespace {

bool isKeyChar(char c) { return isAlnumOrUnderscore(c) || c == '-' || c == '.'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::vector<std::string_view> nameParts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_' || name[i] == '.' || name[i] == '-' || isBlank(name[i])) {
      if (i > start) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// [begin, end) of the line holding `pos`, without its line feed or a carriage return.
std::pair<std::size_t, std::size_t> lineAround(std::string_view text, std::size_t pos) {
  std::size_t begin = pos == 0 ? 0 : text.rfind('\n', pos - 1);
  begin = begin == std::string_view::npos || pos == 0 ? 0 : begin + 1;
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return {begin, end};
}

// Keeps the earliest span at or after `from`.
void keepEarliest(std::optional<ValueSpan>& best, ValueSpan span, std::size_t from) {
  if (span.length == 0 || span.begin < from) return;
  if (!best || span.begin < best->begin) best = span;
}

// key = value, key: value, KEY=value, "key": "value" on one line [begin, end).
void findAssignments(std::string_view text, std::size_t begin, std::size_t end, std::size_t from,
                     std::optional<ValueSpan>& best) {
  std::size_t firstWord = begin;
  while (firstWord < end && isBlank(text[firstWord])) ++firstWord;
  if (text.substr(firstWord, 2) == "- ") firstWord += 2;  // a YAML list item
  if (text.substr(firstWord, 7) == "export ") firstWord += 7;
  std::size_t i = begin;
  while (i < end) {
    char quote = (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
    std::size_t keyBegin = quote ? i + 1 : i;
    if (!isKeyChar(text[keyBegin < end ? keyBegin : i]) || (i > begin && isKeyChar(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t keyEnd = keyBegin;
    while (keyEnd < end && isKeyChar(text[keyEnd])) ++keyEnd;
    std::size_t j = keyEnd;
    if (quote) {
      if (j >= end || text[j] != quote) {
        i = std::max(j, i + 1);
        continue;
      }
      ++j;
    }
    std::string_view key = text.substr(keyBegin, keyEnd - keyBegin);
    while (j < end && isBlank(text[j])) ++j;
    bool separator = j < end && (text[j] == '=' || text[j] == ':') && text.substr(j, 2) != "==" &&
                     text.substr(j, 3) != "://" && text.substr(j, 2) != "::";
    if (!separator || key.empty() || !looksSecretName(key)) {
      i = std::max(keyEnd, i + 1);
      continue;
    }
    std::size_t v = j + 1;
    if (v < end && text[v] == '=') ++v;  // :=
    while (v < end && isBlank(text[v])) ++v;
    std::size_t valueEnd = v;
    if (v < end && (text[v] == '"' || text[v] == '\'')) {
      char close = text[v];
      ++v;
      valueEnd = v;
      while (valueEnd < end && text[valueEnd] != close)
        valueEnd += (text[valueEnd] == '\\' && valueEnd + 1 < end) ? 2 : 1;
      valueEnd = std::min(valueEnd, end);
    } else if (i == firstWord || (quote && keyBegin == firstWord + 1)) {
      // A key that starts its line owns the rest of it (INI and YAML values hold blanks).
      valueEnd = end;
      while (valueEnd > v && isBlank(text[valueEnd - 1])) --valueEnd;
    } else {
      while (valueEnd < end && !isBlank(text[valueEnd]) &&
             std::string_view(",;&\"'}])").find(text[valueEnd]) == std::string_view::npos)
        ++valueEnd;
    }
    keepEarliest(best, {v, valueEnd - v}, from);
    i = std::max(valueEnd, i + 1);
  }
}

// scheme://user:password@host
void findUrlPasswords(std::string_view text, std::size_t begin, std::size_t end, std::size_t from,
                      std::optional<ValueSpan>& best) {
  std::size_t pos = begin;
  while ((pos = text.find("://", pos)) != std::string_view::npos && pos < end) {
    std::size_t user = pos + 3;
    std::size_t stop = user;
    while (stop < end && !isBlank(text[stop]) && text[stop] != '/' && text[stop] != '@') ++stop;
    if (stop < end && text[stop] == '@') {
      std::size_t colon = text.find(':', user);
      if (colon != std::string_view::npos && colon < stop)
        keepEarliest(best, {colon + 1, stop - colon - 1}, from);
    }
    pos = user;
  }
}

// host:port:database:user:password, a backslash escaping a colon.
void findPgpassPassword(std::string_view text, std::size_t begin, std::size_t end, std::size_t from,
                        std::optional<ValueSpan>& best) {
  std::vector<std::size_t> colons;
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == ':') {
      colons.push_back(i);
      if (colons.size() > 4) return;
    } else if (colons.size() < 4 && isBlank(text[i])) {
      return;
    }
  }
  if (colons.size() != 4 || colons[0] == begin) return;
  std::string_view port = text.substr(colons[0] + 1, colons[1] - colons[0] - 1);
  bool portLike = port == "*" || (!port.empty() && std::all_of(port.begin(), port.end(), isDigit));
  for (std::size_t k = 1; k < 4; ++k) {
    if (colons[k] == colons[k - 1] + 1) return;  // an empty field
  }
  if (portLike) keepEarliest(best, {colons[3] + 1, end - colons[3] - 1}, from);
}

// machine … login … password X; a line `password X` of a multi-line entry.
void findNetrcPassword(std::string_view text, std::size_t begin, std::size_t end, std::size_t from,
                       std::optional<ValueSpan>& best) {
  std::vector<ValueSpan> words;
  for (std::size_t i = begin; i < end;) {
    while (i < end && isBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < end && !isBlank(text[i])) ++i;
    if (i > start) words.push_back({start, i - start});
  }
  bool entry = words.size() == 2;
  for (const ValueSpan& w : words) {
    std::string word = lowered(text.substr(w.begin, w.length));
    if (word == "machine" || word == "login" || word == "default") entry = true;
  }
  if (!entry) return;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    std::string word = lowered(text.substr(words[k].begin, words[k].length));
    if (word == "password" || word == "passwd") keepEarliest(best, words[k + 1], from);
  }
}

}  // namespace

bool looksSecretName(std::string_view name) {
  std::string lower = lowered(name);
  while (!lower.empty() && (lower.front() == '-' || lower.front() == '$')) lower.erase(lower.begin());
  if (lower == "pwd" || lower == "oldpwd") return false;
  for (std::string_view word :
       {"password", "passwd", "secret", "token", "apikey", "privatekey", "secretkey"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  std::vector<std::string_view> parts = nameParts(lower);
  for (std::string_view part : parts) {
    for (std::string_view word : {"passphrase", "credential", "credentials", "auth", "authorization", "pwd",
                                  "pass", "dsn", "cookie"}) {
      if (part == word) return true;
    }
  }
  return parts.size() > 1 && parts.back() == "key";
}

std::optional<ValueSpan> findSecretValue(std::string_view text, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size()) {
    auto [begin, end] = lineAround(text, pos);
    std::optional<ValueSpan> best;
    findAssignments(text, begin, end, from, best);
    findUrlPasswords(text, begin, end, from, best);
    findPgpassPassword(text, begin, end, from, best);
    findNetrcPassword(text, begin, end, from, best);
    if (best) return best;
    std::size_t next = text.find('\n', pos);
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return std::nullopt;
}

}  // namespace kest
