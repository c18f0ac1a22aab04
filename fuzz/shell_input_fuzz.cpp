// A line typed at the interactive shell: its words (parseShellInput) and whether it reads as
// a question (looksLikeQuestion). No word is empty; a line without quotes splits exactly at
// its blanks and tabs; a line with a "?" is a question.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "shell/shell_input.h"

namespace {

std::vector<std::string> splitAtBlanks(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!current.empty()) words.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(current);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = kest::parseShellInput(line);
  size_t total = 0;
  for (const std::string& word : words) {
    FUZZ_CHECK(!word.empty());
    total += word.size();
  }
  FUZZ_CHECK(total <= line.size());
  if (line.find_first_of("\"'") == std::string_view::npos) FUZZ_CHECK(words == splitAtBlanks(line));
  const bool question = kest::looksLikeQuestion(line);
  if (line.find('?') != std::string_view::npos) FUZZ_CHECK(question);
  return 0;
}
