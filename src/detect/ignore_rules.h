// The rules of a .dockerignore file, read and matched the way Docker reads and matches them,
// so that what the tool checks is exactly what `docker build` sends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest {

class IgnoreRules {
  struct Segment;
  // A set of byte values: a quick "no" before a comparison.
  struct ByteSet {
    std::uint64_t bits[4] = {};
    void add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  };

 public:
  // What the rules say inside one directory, kept by a walker for the directory it lists:
  // which patterns match the directory or one of its parents, and which of the others can
  // still decide for an entry of it, so that an entry is matched only against those.
  class Marks {
   public:
    Marks() = default;

   private:
    friend class IgnoreRules;
    std::vector<char> matched_;          // per pattern: it matches the directory or a parent
    std::vector<char> applies_;          // per pattern above last_: it can match an entry here
    std::vector<std::uint32_t> others_;  // those not found through an index, highest first
    ByteSet othersStart_;                // the first bytes of the names those can match
    bool othersStartAnywhere_ = false;   // one of them matches names with any first byte
    int last_ = -1;                      // the highest pattern in matched_, -1 for none
    std::size_t prefix_ = 0;             // bytes of "dir/" before an entry's name
  };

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
  // directories decides. Every pattern is matched against the path and each parent.
  bool excludes(std::string_view path) const;

  // The same decision for a walker that keeps the marks of the directory it lists, so that
  // the parents are not matched again for every entry, and an entry is compared only with
  // the patterns that can still change the decision: literal names through one lookup,
  // patterns ending in an extension (*.pem) through another, the rest one by one. `path` is
  // the entry's whole path, `dirPath` the directory's ("" for the root).
  Marks rootMarks() const;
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
  // One "/"-separated part of a pattern, matched against one part of a path.
  struct Segment {
    std::vector<Token> tokens;
    bool literal = true;  // only literal tokens: `text` compared whole
    std::string text;     // literal: the text
    std::string prefix;   // literal text every match starts with
    std::string suffix;   // literal text every match ends with
  };
  struct Pattern {
    enum Shape : char {
      Fixed,    // no "**": one segment per path element, so it matches paths of one depth only
      AnyName,  // "**/" and a segment: the last path element matches the segment
      General,  // anything else with "**": the whole path matched
    };
    std::string text;  // cleaned, without "!"
    bool exception = false;
    bool literal = false;  // no wildcard: compared whole
    std::vector<Token> tokens;
    std::string prefix;      // literal text every match starts with
    std::string suffix;      // literal text every match ends with
    std::string basePrefix;  // literal text the last path segment starts with
    Shape shape = General;
    std::vector<Segment> segments;  // Fixed: each path element's; AnyName: the last one's
  };
  // Patterns found by an exact text (a literal last segment, or the extension a last segment
  // ends with), each text's patterns highest first.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct TextIndex {
    std::unordered_map<std::string, std::vector<std::uint32_t>, TextHash, std::equal_to<>> byText;
    std::uint64_t lengths = 0;  // bit n: a text of n bytes (63: of 63 or more) is indexed
    ByteSet firstBytes;         // of the texts indexed
    ByteSet lastBytes;
    const std::vector<std::uint32_t>* find(std::string_view text) const;
    void add(std::string_view text, std::uint32_t pattern);
  };

  static bool compile(std::string_view text, Pattern& out);
  static void shape(Pattern& p);
  static bool matchTokens(const std::vector<Token>& tokens, std::size_t ti, std::string_view s,
                          std::size_t si);
  static bool matches(const Pattern& pattern, std::string_view path);
  static bool segmentMatches(const Segment& segment, std::string_view name);
  void index();
  // The marks' highest match, and which patterns can decide for the directory's entries.
  void settle(Marks& marks, const std::vector<std::string_view>& elements) const;

  std::vector<Pattern> patterns_;
  bool hasExceptions_ = false;
  TextIndex names_;            // patterns whose last segment is literal
  TextIndex extensions_;       // patterns whose last segment ends with a literal ".ext"
  std::vector<char> indexed_;  // per pattern: found through names_ or extensions_
};

// Go's filepath.Clean for "/"-separated paths: one separator between names, no "." names,
// ".." taking the name before it away, no trailing separator; "." for an empty result.
std::string cleanPath(std::string_view path);

}  // namespace kest
