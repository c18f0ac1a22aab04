/*
 * Turns a flag's constant default into an owned FlagValue, and looks up given values by the
 * definition's address, falling back to that default.
 */
#include "core/flags.h"

namespace kest {

FlagValue FlagDefinition::defaultValue() const {
  if (const auto* text = std::get_if<std::string_view>(&default_)) return std::string(*text);
  if (const auto* number = std::get_if<int>(&default_)) return *number;
  return std::get<bool>(default_);
}

std::vector<std::string> FlagDefinition::choices() const {
  return {choices_.begin(), choices_.begin() + static_cast<std::ptrdiff_t>(choiceCount_)};
}

FlagValue FlagValues::value(const FlagDefinition& flag) const {
  auto it = values_.find(&flag);
  return it == values_.end() ? flag.defaultValue() : it->second;
}

bool FlagValues::set(const FlagDefinition& flag, FlagValue value) {
  // Compares which alternative is held, so text offered to an int flag is refused and the stored
  // value stays.
  if (value.index() != flag.defaultValue().index()) return false;
  values_[&flag] = std::move(value);
  return true;
}

}  // namespace kest
