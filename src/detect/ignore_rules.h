// The rules of a .dockerignore file, read and matched the way Docker reads and matches them,
// so that what the tool checks is exactly what `docker build` sends.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kest {

class IgnoreRules {
 public:
  // One mark per pattern: whether it matches a directory or one of its parents.
  using Marks = std::vector<char>;

  IgnoreRules() = default;

  // Reads .dockerignore text: a byte-order mark before the first line is dropped; a line that
  // starts with "#" is a comment; lines are trimmed and empty ones skipped; a leading "!"
  // makes an exception; patterns are cleaned like Go's filepath.Clean and a leading "/" is
  // dropped (every pattern is relative to the context root). A line Docker refuses (a lone
  // "!", an unclosed "[") is left out.
  static IgnoreRules parse(std::string_view text);

  bool empty() const { return patterns_.empty(); }
  bool hasExceptions() const { return hasExceptions_; }

  // Whether the path (relative to the context root, "/"-separated, no "." or ".." parts) is
  // left out of the context: the last rule that matches the path or one of its parent
  // directories decides.
  bool excludes(std::string_view path) const;

  // The same decision for a walker that keeps the marks of the directory it lists, so that
  // the parents are not matched again for every entry. `path` is the entry's whole path.
  Marks rootMarks() const { return Marks(patterns_.size(), 0); }
  bool excludedIn(const Marks& parent, std::string_view path) const;
  Marks marksOf(const Marks& parent, std::string_view dirPath) const;

  // Whether an exception could bring back something under the directory, so that a walker
  // must still look inside an excluded directory. Errs on the side of looking.
  bool mayReincludeUnder(std::string_view dirPath) const;

  // Whether one pattern (no "!") matches the path itself, parents not considered.
  static bool patternMatches(std::string_view pattern, std::string_view path);

 private:
  struct Token {
    enum Kind : char { Literal, Star, Question, Class, AnyDirs, AnyRest } kind;
    char ch = 0;           // Literal
    bool negated = false;  // Class
    std::string set;       // Class: pairs of range bounds
  };
  struct Pattern {
    std::string text;  // cleaned, without "!"
    bool exception = false;
    bool literal = false;  // no wildcard: compared whole
    std::vector<Token> tokens;
    std::string prefix;      // literal text every match starts with
    std::string suffix;      // literal text every match ends with
    std::string basePrefix;  // literal text the last path segment starts with
  };

  static bool compile(std::string_view text, Pattern& out);
  static bool matchTokens(const std::vector<Token>& tokens, std::size_t ti, std::string_view s,
                          std::size_t si);
  static bool matches(const Pattern& pattern, std::string_view path);

  std::vector<Pattern> patterns_;
  bool hasExceptions_ = false;
};

// Go's filepath.Clean for "/"-separated paths: one separator between names, no "." names,
// ".." taking the name before it away, no trailing separator; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace kest
