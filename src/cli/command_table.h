// One table describes every command once. The argv parser, the help texts, the shell's lookup
// and the completion scripts are all derived from it.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include "core/session.h"

namespace kest {

struct Context;

using Action = void (*)(Context& ctx, Session& session, const std::vector<std::string>& words);

// How many positional words a command takes.
struct ArgRule {
  enum class Kind { Any, None, AtMost, AtLeast, Between };
  Kind kind = Kind::Any;
  int min = 0;
  int max = 0;

  static ArgRule any() { return {}; }
  static ArgRule none() { return {Kind::None, 0, 0}; }
  static ArgRule atMost(int n) { return {Kind::AtMost, 0, n}; }
  static ArgRule atLeast(int n) { return {Kind::AtLeast, n, 0}; }
  static ArgRule between(int a, int b) { return {Kind::Between, a, b}; }

  // The refusal message for `received` words, or the empty text when they fit.
  std::string check(int received) const;
};

struct FlagSpec {
  std::string longName;  // without dashes
  char shortName = 0;    // 0: none
  std::string help;
  // Where the parsed value lands; the type of the member is the flag's type.
  std::variant<std::string Session::*, int Session::*> target;
  // The default as help shows it after "(default ": "latest" quoted, 100 bare; empty when the
  // default is the type's zero value (help then shows none).
  std::string defaultText() const;
  std::string typeName() const;  // "string" or "int", as help shows it
};

struct CommandSpec {
  std::string use;  // "info [app-name-or-id]"; the first word is the typed name
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;  // empty: help shows shortHelp
  ArgRule rule;
  std::vector<FlagSpec> flags;
  Action action = nullptr;            // nullptr for a group (it prints its help)
  std::vector<CommandSpec> children;  // subcommands

  std::string name() const;
  bool isGroup() const { return action == nullptr && !children.empty(); }
  // Matches the name or an alias.
  bool answersTo(const std::string& word) const;
  const CommandSpec* child(const std::string& word) const;
};

// The root of the tree, built once on first use.
const CommandSpec& commandTree();

// The persistent root flag (--output/-o), accepted by every command.
const FlagSpec& outputFlag();

}  // namespace kest
