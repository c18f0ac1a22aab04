#include "shell/shell_input.h"

#include "console/text.h"

namespace kest {

std::vector<std::string> parseShellInput(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  char quote = 0;  // the quote that is open, or 0
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      current.clear();
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool looksLikeQuestion(std::string_view text) {
  std::string lower = trimSpace(toLower(text));
  for (std::string_view prefix : kQuestionPrefixes) {
    if (lower.size() > prefix.size() && lower.starts_with(prefix)) {
      char next = lower[prefix.size()];
      if (next == ' ' || next == '?') return true;
    }
  }
  if (lower.find('?') != std::string::npos) return true;
  return splitFields(lower).size() >= 4;
}

}  // namespace kest
