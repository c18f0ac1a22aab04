// Command-line flags: a command's file defines each of its flags once, as a typed Flag object
// (names, help, default); the parser stores what a command line gives into the Session's
// FlagValues, and the action reads the value back through the same object.
#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kest {

// A flag's value: a text, an int or a switch (the flag's type is the alternative its default
// holds).
using FlagValue = std::variant<std::string, int, bool>;

// A flag as the parser, the help and the completion scripts see it. Flags are compared by
// identity (the value store is keyed by the definition), so they are never copied. A flag is
// constant data: its texts are the literals it is defined with, so the flags of every command
// cost the program's start nothing.
class FlagDefinition {
 public:
  FlagDefinition(const FlagDefinition&) = delete;
  FlagDefinition& operator=(const FlagDefinition&) = delete;

  std::string longName() const { return std::string(longName_); }  // without dashes
  char shortName() const { return shortName_; }                    // 0: none
  std::string help() const { return std::string(help_); }
  FlagValue defaultValue() const;
  bool takesInt() const { return std::holds_alternative<int>(default_); }
  // A switch: given alone ("--yes", "-y") it is true; it never takes the next word as a value.
  bool isSwitch() const { return std::holds_alternative<bool>(default_); }
  // The values a completion script offers; empty when any value goes.
  std::vector<std::string> choices() const;

 protected:
  // A text flag's default is a text, an int flag's an int, a switch's a bool.
  using Default = std::variant<std::string_view, int, bool>;
  // More are left out: no flag has a longer list.
  static constexpr std::size_t kMaxChoices = 4;

  constexpr FlagDefinition(std::string_view longName, char shortName, std::string_view help,
                           Default defaultValue, std::initializer_list<std::string_view> choices)
      : longName_(longName), shortName_(shortName), help_(help), default_(defaultValue) {
    for (std::string_view choice : choices)
      if (choiceCount_ < kMaxChoices) choices_[choiceCount_++] = choice;
  }
  ~FlagDefinition() = default;

 private:
  std::string_view longName_;
  char shortName_;
  std::string_view help_;
  Default default_;
  std::array<std::string_view, kMaxChoices> choices_{};
  std::size_t choiceCount_ = 0;
};

// A flag of type T (std::string, int or bool), the handle an action reads its value through.
// Its names, help and default text are written as literals, so the flag is constant data
// (the literals' lengths come from their arrays, which keeps the compiler from initialising
// the flag at start-up).
template <class T>
class Flag final : public FlagDefinition {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, int> || std::is_same_v<T, bool>,
                "flags are texts, ints or switches");
  static constexpr bool kText = std::is_same_v<T, std::string>;
  using DefaultOfT = std::conditional_t<kText, std::string_view, T>;

  template <std::size_t N>
  static constexpr std::string_view literal(const char (&text)[N]) {
    return {text, N - 1};
  }

 public:
  // The type's zero value by default: the empty text, 0, off.
  template <std::size_t N, std::size_t H>
  constexpr Flag(const char (&longName)[N], char shortName, const char (&help)[H])
      : FlagDefinition(literal(longName), shortName, literal(help), Default(std::in_place_type<DefaultOfT>),
                       {}) {}

  // An int or a switch with its default.
  template <std::size_t N, std::size_t H>
  requires(!kText) constexpr Flag(const char (&longName)[N], char shortName, const char (&help)[H],
                                  T defaultValue)
      : FlagDefinition(literal(longName), shortName, literal(help),
                       Default(std::in_place_type<DefaultOfT>, defaultValue), {}) {}

  // A text with its default and, where the value is one of a few, those values.
  template <std::size_t N, std::size_t H, std::size_t D>
  requires kText constexpr Flag(const char (&longName)[N], char shortName, const char (&help)[H],
                                const char (&defaultValue)[D],
                                std::initializer_list<std::string_view> choices = {})
      : FlagDefinition(literal(longName), shortName, literal(help),
                       Default(std::in_place_type<DefaultOfT>, literal(defaultValue)), choices) {}
};

// The values the command line gave; a flag it did not give reads as its default.
class FlagValues {
 public:
  template <class T>
  T get(const Flag<T>& flag) const {
    return std::get<T>(value(flag));
  }
  template <class T>
  void set(const Flag<T>& flag, T value) {
    values_[&flag] = FlagValue(std::move(value));
  }

  // The value or the default, untyped (for the parser and for tests that look flags up by name).
  FlagValue value(const FlagDefinition& flag) const;
  // Whether the command line gave the flag (a setting may then stand in for its default).
  bool given(const FlagDefinition& flag) const { return values_.count(&flag) != 0; }
  // Stores `value` when it has the flag's type; returns whether it did.
  bool set(const FlagDefinition& flag, FlagValue value);

 private:
  std::map<const FlagDefinition*, FlagValue> values_;
};

}  // namespace kest
