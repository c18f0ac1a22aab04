#include "detect/ignore_rules.h"

#include <algorithm>
#include <cstring>

#include "console/text.h"
#include "util/join.h"
#include "util/path.h"

namespace kest {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> names;
  for (std::string_view name : pathElements(path)) {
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
  const std::string out = (rooted ? "/" : "") + join(names, "/");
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

// Which of the three ways a pattern is matched, and its segments where it has them.
void IgnoreRules::shape(Pattern& p) {
  auto segmentOf = [](std::vector<Token>::const_iterator from, std::vector<Token>::const_iterator to) {
    Segment segment;
    segment.tokens.assign(from, to);
    for (const Token& t : segment.tokens) segment.literal = segment.literal && t.kind == Token::Literal;
    std::size_t i = 0;
    while (i < segment.tokens.size() && segment.tokens[i].kind == Token::Literal)
      segment.prefix += segment.tokens[i++].ch;
    if (segment.literal) {
      segment.text = segment.prefix;
      return segment;
    }
    std::size_t j = segment.tokens.size();
    while (j > 0 && segment.tokens[j - 1].kind == Token::Literal) --j;
    for (std::size_t k = j; k < segment.tokens.size(); ++k) segment.suffix += segment.tokens[k].ch;
    return segment;
  };
  auto isSlash = [](const Token& t) { return t.kind == Token::Literal && t.ch == '/'; };
  auto spansDirs = [](const Token& t) { return t.kind == Token::AnyDirs || t.kind == Token::AnyRest; };
  p.segments.clear();
  const auto& tokens = p.tokens;
  if (std::none_of(tokens.begin(), tokens.end(), spansDirs)) {
    // Nothing in a segment matches "/", so each "/" of the pattern is one of the path's.
    p.shape = Pattern::Fixed;
    auto start = tokens.begin();
    for (auto it = tokens.begin();; ++it) {
      if (it == tokens.end() || isSlash(*it)) {
        p.segments.push_back(segmentOf(start, it));
        if (it == tokens.end()) break;
        start = it + 1;
      }
    }
    return;
  }
  // "**" first and no "/" after it: it takes every parent, and the rest the last element.
  if (tokens.front().kind == Token::AnyDirs && tokens.size() > 1 &&
      std::none_of(tokens.begin() + 1, tokens.end(),
                   [&](const Token& t) { return spansDirs(t) || isSlash(t); })) {
    p.shape = Pattern::AnyName;
    p.segments.push_back(segmentOf(tokens.begin() + 1, tokens.end()));
    return;
  }
  p.shape = Pattern::General;
}

bool IgnoreRules::segmentMatches(const Segment& segment, std::string_view name) {
  if (segment.literal) return name == segment.text;
  // The first and last bytes before the whole prefix and suffix: most names differ there.
  const std::string& prefix = segment.prefix;
  const std::string& suffix = segment.suffix;
  if (name.size() < prefix.size() + suffix.size()) return false;
  if (!prefix.empty() && (name.front() != prefix.front() || !name.starts_with(prefix))) return false;
  if (!suffix.empty() && (name.back() != suffix.back() || !name.ends_with(suffix))) return false;
  return matchTokens(segment.tokens, 0, name, 0);
}

std::size_t IgnoreRules::TextHash::operator()(std::string_view text) const {
  // The first and last eight bytes and the length: constant work for any name.
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (text.size() >= 8) {
    std::memcpy(&head, text.data(), 8);
    std::memcpy(&tail, text.data() + text.size() - 8, 8);
  } else {
    std::memcpy(&head, text.data(), text.size());
  }
  std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ text.size();
  return static_cast<std::size_t>(h ^ (h >> 29));
}

const std::vector<std::uint32_t>* IgnoreRules::TextIndex::find(std::string_view text) const {
  if (((lengths >> std::min<std::size_t>(text.size(), 63)) & 1) == 0) return nullptr;
  if (!text.empty() && (!firstBytes.has(static_cast<unsigned char>(text.front())) ||
                        !lastBytes.has(static_cast<unsigned char>(text.back()))))
    return nullptr;
  auto it = byText.find(text);
  return it == byText.end() ? nullptr : &it->second;
}

void IgnoreRules::TextIndex::add(std::string_view text, std::uint32_t pattern) {
  lengths |= std::uint64_t{1} << std::min<std::size_t>(text.size(), 63);
  if (!text.empty()) {
    firstBytes.add(static_cast<unsigned char>(text.front()));
    lastBytes.add(static_cast<unsigned char>(text.back()));
  }
  auto& list = byText[std::string(text)];
  list.insert(list.begin(), pattern);  // patterns come in order: the list stays highest first
}

void IgnoreRules::index() {
  indexed_.assign(patterns_.size(), 0);
  for (std::uint32_t i = 0; i < patterns_.size(); ++i) {
    const Pattern& p = patterns_[i];
    if (p.shape == Pattern::General) continue;
    const Segment& last = p.segments.back();
    if (last.literal) {
      names_.add(last.text, i);
      indexed_[i] = 1;
    } else if (const std::size_t dot = last.suffix.rfind('.'); dot != std::string::npos) {
      // Every name it matches ends with the suffix, so its extension is the suffix's.
      extensions_.add(std::string_view(last.suffix).substr(dot + 1), i);
      indexed_[i] = 1;
    }
  }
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
    shape(p);
    rules.hasExceptions_ = rules.hasExceptions_ || p.exception;
    rules.patterns_.push_back(std::move(p));
  }
  rules.index();
  return rules;
}

bool IgnoreRules::excludedIn(const Marks& parent, std::string_view path) const {
  // The last pattern that matches decides: only patterns above the highest one that matched
  // a parent can change what that one decided, and the first match from the top ends it.
  if (parent.applies_.size() != patterns_.size()) return excludes(path);  // marks of no directory
  int best = parent.last_;
  const std::string_view name = path.substr(std::min(parent.prefix_, path.size()));
  if (const auto* found = names_.find(name)) {
    for (const std::uint32_t i : *found) {
      if (static_cast<int>(i) <= best) break;
      if (parent.applies_[i]) {
        best = static_cast<int>(i);
        break;
      }
    }
  }
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    if (const auto* found = extensions_.find(name.substr(dot + 1))) {
      for (const std::uint32_t i : *found) {
        if (static_cast<int>(i) <= best) break;
        if (parent.applies_[i] && segmentMatches(patterns_[i].segments.back(), name)) {
          best = static_cast<int>(i);
          break;
        }
      }
    }
  }
  if (parent.others_.empty() ||
      (!parent.othersStartAnywhere_ && !parent.othersStart_.has(static_cast<unsigned char>(name.front()))))
    return best >= 0 && !patterns_[static_cast<std::size_t>(best)].exception;
  for (const std::uint32_t i : parent.others_) {
    if (static_cast<int>(i) <= best) break;
    const Pattern& p = patterns_[i];
    if (p.shape == Pattern::General ? matches(p, path) : segmentMatches(p.segments.back(), name)) {
      best = static_cast<int>(i);
      break;
    }
  }
  return best >= 0 && !patterns_[static_cast<std::size_t>(best)].exception;
}

IgnoreRules::Marks IgnoreRules::rootMarks() const {
  Marks marks;
  marks.matched_.assign(patterns_.size(), 0);
  settle(marks, {});
  return marks;
}

IgnoreRules::Marks IgnoreRules::marksOf(const Marks& parent, std::string_view dirPath) const {
  Marks marks;
  marks.matched_ = parent.matched_;
  marks.matched_.resize(patterns_.size(), 0);
  marks.prefix_ = dirPath.size() + 1;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!marks.matched_[i]) marks.matched_[i] = matches(patterns_[i], dirPath);
  }
  std::vector<std::string_view> elements;
  for (std::size_t start = 0; start <= dirPath.size();) {
    std::size_t slash = dirPath.find('/', start);
    if (slash == std::string_view::npos) slash = dirPath.size();
    elements.push_back(dirPath.substr(start, slash - start));
    start = slash + 1;
  }
  settle(marks, elements);
  return marks;
}

void IgnoreRules::settle(Marks& marks, const std::vector<std::string_view>& elements) const {
  const std::size_t n = patterns_.size();
  for (std::size_t i = n; i-- > 0;) {
    if (marks.matched_[i]) {
      marks.last_ = static_cast<int>(i);
      break;
    }
  }
  marks.applies_.assign(n, 0);
  for (std::size_t i = n; i-- > static_cast<std::size_t>(marks.last_ + 1);) {
    const Pattern& p = patterns_[i];
    bool applies = p.shape == Pattern::AnyName;
    // A pattern that fixes every element applies where the directory's elements match its
    // first ones and one element is left for the entry's name.
    if (p.shape == Pattern::Fixed && p.segments.size() == elements.size() + 1) {
      applies = true;
      for (std::size_t k = 0; applies && k < elements.size(); ++k)
        applies = segmentMatches(p.segments[k], elements[k]);
    }
    marks.applies_[i] = applies;
    if (p.shape == Pattern::General || (applies && !indexed_[i])) {
      marks.others_.push_back(static_cast<std::uint32_t>(i));
      const std::string* start = p.shape == Pattern::General ? nullptr : &p.segments.back().prefix;
      if (start == nullptr || start->empty()) {
        marks.othersStartAnywhere_ = true;
      } else {
        marks.othersStart_.add(static_cast<unsigned char>(start->front()));
      }
    }
  }
}

bool IgnoreRules::excludes(std::string_view path) const {
  // Docker's rule as it reads: each pattern against the path and against each parent.
  int last = -1;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    bool hit = matches(patterns_[i], path);
    for (std::size_t slash = path.find('/'); !hit && slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
      hit = matches(patterns_[i], path.substr(0, slash));
    if (hit) last = static_cast<int>(i);
  }
  return last >= 0 && !patterns_[static_cast<std::size_t>(last)].exception;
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
