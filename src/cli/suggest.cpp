/*
 * Turns a mistyped command word into the hint appended to the "unknown command" error.
 * suggestionsText asks suggestionsFor for names, which measures each shown child with editDistance
 * and also accepts prefixes.
 */
#include "cli/suggest.h"

#include <algorithm>

#include "console/text.h"

namespace kest {

int editDistance(const std::string& a, const std::string& b) {
  const std::string s = toLower(a);
  const std::string t = toLower(b);
  // One row of the Levenshtein table is enough: before pass i, row[j] is the distance from the
  // first i-1 characters of s to the first j of t. "lst" against "list" ends at 1.
  std::vector<int> row(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); ++j) row[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= s.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= t.size(); ++j) {
      // Saved before row[j] is overwritten, because it is the diagonal of the next column.
      int above = row[j];
      int cost = s[i - 1] == t[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[t.size()];
}

std::vector<std::string> suggestionsFor(const CommandDefinition& parent, const std::string& typed) {
  std::vector<std::string> names;
  const std::string lowered = toLower(typed);
  for (const CommandDefinition* child : parent.shownChildren()) {
    std::string name = child->name();
    if (name == "help") continue;
    bool close = editDistance(typed, name) <= 2;
    // Catches short beginnings the distance misses: "dep" is 3 edits from "deploy" but is its
    // prefix.
    bool prefix = toLower(name).rfind(lowered, 0) == 0;
    if (close || prefix) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string suggestionsText(const CommandDefinition& parent, const std::string& typed) {
  auto names = suggestionsFor(parent, typed);
  if (names.empty()) return {};
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace kest
