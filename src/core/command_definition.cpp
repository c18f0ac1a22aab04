#include "core/command_definition.h"

#include <fmt/format.h>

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
      // atMost(1) with 2 words gives "accepts at most 1 arg(s), received 2".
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

std::string CommandDefinition::name() const {
  // "info [app-name-or-id]" gives "info"; a `use` without a blank is the name itself.
  auto space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

bool CommandDefinition::answersTo(const std::string& word) const {
  // The name compared in place: the parser and the help ask every sibling in turn.
  if (std::string_view(use).substr(0, use.find(' ')) == word) return true;
  for (const auto& alias : aliases)
    if (alias == word) return true;
  return false;
}

const CommandDefinition* CommandDefinition::child(const std::string& word) const {
  // The first match in table order wins, and hidden children match too.
  for (const auto& c : children)
    if (c.answersTo(word)) return &c;
  return nullptr;
}

std::vector<const CommandDefinition*> CommandDefinition::shownChildren() const {
  std::vector<const CommandDefinition*> out;
  for (const auto& c : children)
    if (!c.hidden) out.push_back(&c);
  return out;
}

std::string lines(std::initializer_list<std::string_view> texts) {
  // fmt::join itself: core sits below util's join.
  return fmt::format("{}", fmt::join(texts, "\n"));
}

}  // namespace kest
