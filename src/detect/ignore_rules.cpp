#include "detect/ignore_rules.h"

#include "console/text.h"

namespace kest {
namespace {

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (!rooted) {
        names.push_back(name);  // a relative path may climb above its start
      }
      continue;
    }
    names.push_back(name);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return out.empty() ? "." : out;
}

// The pattern as the tokens of Docker's translation into a regular expression: "*" and "?"
// never match "/", "**" followed by more matches any run of whole directories (none
// included) and eats the "/" after it, a final "**" matches everything, "\" makes the next
// character literal, "[...]" is a class (a leading "^" negates it; ranges; "\" escapes).
bool IgnoreRules::compile(std::string_view text, Pattern& out) {
  out.tokens.clear();
  out.literal = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '*') {
      if (i + 1 < text.size() && text[i + 1] == '*') {
        ++i;
        if (i + 1 < text.size() && text[i + 1] == '/') ++i;
        out.tokens.push_back({i + 1 == text.size() ? Token::AnyRest : Token::AnyDirs});
      } else {
        out.tokens.push_back({Token::Star});
      }
      out.literal = false;
    } else if (c == '?') {
      out.tokens.push_back({Token::Question});
      out.literal = false;
    } else if (c == '\\') {
      // A trailing backslash stays a backslash.
      out.tokens.push_back({Token::Literal, i + 1 < text.size() ? text[++i] : '\\'});
      out.literal = false;  // the text holds the backslash, so it cannot be compared whole
    } else if (c == '[') {
      Token cls{Token::Class};
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '^') {
        cls.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < text.size()) {
        char lo = text[j];
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (lo == '\\') {
          if (++j >= text.size()) return false;
          lo = text[j];
        }
        char hi = lo;
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          j += 2;
          hi = text[j];
          if (hi == '\\') {
            if (++j >= text.size()) return false;
            hi = text[j];
          }
          if (hi < lo) return false;
        }
        cls.set += lo;
        cls.set += hi;
        ++j;
      }
      if (!closed) return false;
      out.tokens.push_back(std::move(cls));
      out.literal = false;
      i = j;
    } else {
      out.tokens.push_back({Token::Literal, c});
    }
  }

  // The literal text every match must start with and end with, and that the last segment of
  // the path must start with: cheap refusals that spare most entries the full match.
  out.prefix.clear();
  out.suffix.clear();
  out.basePrefix.clear();
  std::size_t i = 0;
  while (i < out.tokens.size() && out.tokens[i].kind == Token::Literal) out.prefix += out.tokens[i++].ch;
  std::size_t j = out.tokens.size();
  while (j > 0 && out.tokens[j - 1].kind == Token::Literal) --j;
  for (std::size_t k = j; k < out.tokens.size(); ++k) out.suffix += out.tokens[k].ch;
  // The last segment: after the last "/" or "**/" of the pattern; only that "/" can be the
  // path's last one, since nothing after it matches "/". A "**/" that may match nothing has to
  // start the pattern or follow a "/" for the segment to start the path's last segment.
  for (std::size_t k = out.tokens.size(); k-- > 0;) {
    const Token& t = out.tokens[k];
    if (t.kind == Token::AnyRest) break;
    bool slash = t.kind == Token::Literal && t.ch == '/';
    bool anyDirs = t.kind == Token::AnyDirs &&
                   (k == 0 || (out.tokens[k - 1].kind == Token::Literal && out.tokens[k - 1].ch == '/'));
    if (t.kind == Token::AnyDirs && !anyDirs) break;
    if (slash || anyDirs) {
      for (std::size_t m = k + 1; m < out.tokens.size() && out.tokens[m].kind == Token::Literal; ++m)
        out.basePrefix += out.tokens[m].ch;
      break;
    }
  }
  return true;
}

bool IgnoreRules::matchTokens(const std::vector<Token>& tokens, std::size_t ti, std::string_view s,
                              std::size_t si) {
  while (ti < tokens.size()) {
    const Token& t = tokens[ti];
    switch (t.kind) {
      case Token::Literal:
        if (si >= s.size() || s[si] != t.ch) return false;
        ++si;
        ++ti;
        break;
      case Token::Question:
        if (si >= s.size() || s[si] == '/') return false;
        ++si;
        ++ti;
        break;
      case Token::Class: {
        if (si >= s.size() || s[si] == '/') return false;
        bool in = false;
        for (std::size_t k = 0; k + 1 < t.set.size(); k += 2) {
          if (s[si] >= t.set[k] && s[si] <= t.set[k + 1]) in = true;
        }
        if (in == t.negated) return false;
        ++si;
        ++ti;
        break;
      }
      case Token::Star:
        // Every length up to the next "/".
        for (std::size_t end = si;; ++end) {
          if (matchTokens(tokens, ti + 1, s, end)) return true;
          if (end >= s.size() || s[end] == '/') return false;
        }
      case Token::AnyDirs:
        // Nothing, or anything up to and including some "/".
        if (matchTokens(tokens, ti + 1, s, si)) return true;
        for (std::size_t end = si; end < s.size(); ++end) {
          if (s[end] == '/' && matchTokens(tokens, ti + 1, s, end + 1)) return true;
        }
        return false;
      case Token::AnyRest:
        return true;
    }
  }
  return si == s.size();
}

bool IgnoreRules::matches(const Pattern& p, std::string_view path) {
  if (p.literal) return path == p.text;
  if (path.compare(0, p.prefix.size(), p.prefix) != 0) return false;
  if (path.size() < p.suffix.size() ||
      path.compare(path.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
    return false;
  if (!p.basePrefix.empty() && baseName(path).compare(0, p.basePrefix.size(), p.basePrefix) != 0)
    return false;
  return matchTokens(p.tokens, 0, path, 0);
}

bool IgnoreRules::patternMatches(std::string_view pattern, std::string_view path) {
  Pattern p;
  p.text = std::string(pattern);
  if (!compile(pattern, p)) return false;
  return matches(p, path);
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  for (std::string_view line : splitLines(text)) {
    if (!line.empty() && line.front() == '#') continue;  // a comment only at the very start
    // White space as Go's strings.TrimSpace takes it (Unicode's, "\r" of CRLF included).
    line = trimSpaceView(line);
    if (line.empty()) continue;
    Pattern p;
    if (line.front() == '!') {
      p.exception = true;
      line = trimSpaceView(line.substr(1));
      if (line.empty()) continue;  // Docker refuses a lone "!"
    }
    std::string cleaned = cleanPath(line);
    if (cleaned.size() > 1 && cleaned.front() == '/') cleaned.erase(0, 1);
    p.text = std::move(cleaned);
    if (!compile(p.text, p)) continue;
    rules.hasExceptions_ = rules.hasExceptions_ || p.exception;
    rules.patterns_.push_back(std::move(p));
  }
  return rules;
}

bool IgnoreRules::excludedIn(const Marks& parent, std::string_view path) const {
  bool excluded = false;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const Pattern& p = patterns_[i];
    // An exclusion can only change a path not yet excluded, an exception only an excluded one.
    if (p.exception != excluded) continue;
    if (parent[i] || matches(p, path)) excluded = !p.exception;
  }
  return excluded;
}

IgnoreRules::Marks IgnoreRules::marksOf(const Marks& parent, std::string_view dirPath) const {
  Marks marks(parent);
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!marks[i]) marks[i] = matches(patterns_[i], dirPath);
  }
  return marks;
}

bool IgnoreRules::excludes(std::string_view path) const {
  Marks marks = rootMarks();
  std::size_t slash = path.find('/');
  while (slash != std::string_view::npos) {
    marks = marksOf(marks, path.substr(0, slash));
    slash = path.find('/', slash + 1);
  }
  return excludedIn(marks, path);
}

bool IgnoreRules::mayReincludeUnder(std::string_view dirPath) const {
  if (!hasExceptions_) return false;
  // The directory's own decision already counts every pattern that matches it or a parent,
  // so only an exception that can match a path strictly below it changes anything inside.
  for (const Pattern& p : patterns_) {
    if (!p.exception) continue;
    std::string_view rest = p.text;
    std::string_view dir = dirPath;
    bool possible = true;
    while (!dir.empty()) {
      std::size_t ds = dir.find('/');
      std::string_view dirName = dir.substr(0, ds);
      dir = ds == std::string_view::npos ? std::string_view() : dir.substr(ds + 1);
      std::size_t ps = rest.find('/');
      std::string_view segment = rest.substr(0, ps);
      if (segment.find("**") != std::string_view::npos) break;  // may span any directories
      if (ps == std::string_view::npos || !patternMatches(segment, dirName)) {
        possible = false;
        break;
      }
      rest = rest.substr(ps + 1);
    }
    if (possible) return true;
  }
  return false;
}

}  // namespace kest
