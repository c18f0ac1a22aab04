// Command-line flags: a command's file defines each of its flags once, as a typed Flag object
// (names, help, default); the parser stores what a command line gives into the Session's
// FlagValues, and the action reads the value back through the same object.
#pragma once
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kest {

// A flag's value: a text, an int or a switch (the flag's type is the alternative its default
// holds).
using FlagValue = std::variant<std::string, int, bool>;

// A flag as the parser, the help and the completion scripts see it. Flags are compared by
// identity (the value store is keyed by the definition), so they are never copied.
class FlagDefinition {
 public:
  FlagDefinition(std::string longName, char shortName, std::string help, FlagValue defaultValue,
                 std::vector<std::string> choices = {});
  FlagDefinition(const FlagDefinition&) = delete;
  FlagDefinition& operator=(const FlagDefinition&) = delete;

  const std::string& longName() const { return longName_; }  // without dashes
  char shortName() const { return shortName_; }              // 0: none
  const std::string& help() const { return help_; }
  const FlagValue& defaultValue() const { return default_; }
  bool takesInt() const { return std::holds_alternative<int>(default_); }
  // A switch: given alone ("--yes", "-y") it is true; it never takes the next word as a value.
  bool isSwitch() const { return std::holds_alternative<bool>(default_); }
  // The values a completion script offers; empty when any value goes.
  const std::vector<std::string>& choices() const { return choices_; }

 protected:
  ~FlagDefinition() = default;

 private:
  std::string longName_;
  char shortName_;
  std::string help_;
  FlagValue default_;
  std::vector<std::string> choices_;
};

// A flag of type T (std::string, int or bool), the handle an action reads its value through.
template <class T>
class Flag final : public FlagDefinition {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, int> || std::is_same_v<T, bool>,
                "flags are texts, ints or switches");

 public:
  Flag(std::string longName, char shortName, std::string help, T defaultValue = T{},
       std::vector<std::string> choices = {})
      : FlagDefinition(std::move(longName), shortName, std::move(help), FlagValue(std::move(defaultValue)),
                       std::move(choices)) {}
};

// The values the command line gave; a flag it did not give reads as its default.
class FlagValues {
 public:
  template <class T>
  const T& get(const Flag<T>& flag) const {
    return std::get<T>(value(flag));
  }
  template <class T>
  void set(const Flag<T>& flag, T value) {
    values_[&flag] = FlagValue(std::move(value));
  }

  // The value or the default, untyped (for the parser and for tests that look flags up by name).
  const FlagValue& value(const FlagDefinition& flag) const;
  // Whether the command line gave the flag (a setting may then stand in for its default).
  bool given(const FlagDefinition& flag) const { return values_.count(&flag) != 0; }
  // Stores `value` when it has the flag's type; returns whether it did.
  bool set(const FlagDefinition& flag, FlagValue value);

 private:
  std::map<const FlagDefinition*, FlagValue> values_;
};

}  // namespace kest
