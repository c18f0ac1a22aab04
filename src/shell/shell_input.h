// Reading a shell line: its words, and whether a line that names no command reads as a question.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// Words at blanks and tabs. Double quotes and apostrophes group text (blanks and the other kind
// of quote included) and are dropped; there is no escape character, quoted text joins the word
// it touches, an unclosed quote takes the rest of the line, an empty pair makes no word.
std::vector<std::string> parseShellInput(std::string_view line);

// The words that open a question, English and Vietnamese, in the order they are tried.
inline constexpr std::array<std::string_view, 31> kQuestionPrefixes = {
    "how",   "what",    "why",    "when", "where",     "who",     "which",       "can",
    "could", "would",   "should", "is",   "are",       "do",      "does",        "fix",
    "debug", "explain", "help",   "show", "tell",      "tại sao", "làm sao",     "cách",
    "giúp",  "sửa",     "lỗi",    "tạo",  "hướng dẫn", "thế nào", "như thế nào",
};

// A question: (lower-cased, trimmed) it opens with a question word followed by a blank or "?",
// or holds a "?", or has four or more words.
bool looksLikeQuestion(std::string_view text);

}  // namespace kest
