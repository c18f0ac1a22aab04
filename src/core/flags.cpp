/*
 * Keys the store by a definition's address; a lookup that misses returns a reference to the
 * default held inside the definition itself, not a copy.
 */
#include "core/flags.h"

namespace kest {

FlagDefinition::FlagDefinition(std::string longName, char shortName, std::string help, FlagValue defaultValue,
                               std::vector<std::string> choices)
    : longName_(std::move(longName)),
      shortName_(shortName),
      help_(std::move(help)),
      default_(std::move(defaultValue)),
      choices_(std::move(choices)) {}

const FlagValue& FlagValues::value(const FlagDefinition& flag) const {
  auto it = values_.find(&flag);
  return it == values_.end() ? flag.defaultValue() : it->second;
}

bool FlagValues::set(const FlagDefinition& flag, FlagValue value) {
  // Refused before storing, since get() would throw std::bad_variant_access on a value of another
  // type.
  if (value.index() != flag.defaultValue().index()) return false;
  values_[&flag] = std::move(value);
  return true;
}

}  // namespace kest
