// The table's building blocks: argument rules, flag defaults as help shows them, name lookup.
#include <fmt/format.h>

#include "cli/command_table.h"
#include "cli/go_strconv.h"

namespace kest {

std::string ArgRule::check(int received) const {
  switch (kind) {
    case Kind::Any:
      return {};
    case Kind::None:
      // The parser reports a word given to a command without positional words as an unknown
      // command; this text is only the count's view of the same refusal.
      if (received > 0) return fmt::format("accepts 0 arg(s), received {}", received);
      return {};
    case Kind::AtMost:
      if (received > max) return fmt::format("accepts at most {} arg(s), received {}", max, received);
      return {};
    case Kind::AtLeast:
      if (received < min) return fmt::format("requires at least {} arg(s), only received {}", min, received);
      return {};
    case Kind::Between:
      if (received < min || received > max)
        return fmt::format("accepts between {} and {} arg(s), received {}", min, max, received);
      return {};
  }
  return {};
}

std::string FlagSpec::typeName() const {
  return std::holds_alternative<int Session::*>(target) ? "int" : "string";
}

std::string FlagSpec::defaultText() const {
  static const Session defaults;
  if (auto text = std::get_if<std::string Session::*>(&target)) {
    const std::string& value = defaults.**text;
    return value.empty() ? std::string() : goQuote(value);
  }
  int value = defaults.*std::get<int Session::*>(target);
  return value == 0 ? std::string() : std::to_string(value);
}

std::string CommandSpec::name() const {
  auto space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

bool CommandSpec::answersTo(const std::string& word) const {
  if (word == name()) return true;
  for (const auto& alias : aliases)
    if (alias == word) return true;
  return false;
}

const CommandSpec* CommandSpec::child(const std::string& word) const {
  for (const auto& c : children)
    if (c.answersTo(word)) return &c;
  return nullptr;
}

}  // namespace kest
