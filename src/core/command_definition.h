// What a command is: the definition each command's file gives (its words, help texts, argument
// rule, flags and action). The command table (src/cli) assembles the definitions into one tree
// and derives the parser, the help, the completion scripts and the shell's lookup from it.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flags.h"
#include "core/outcome.h"
#include "core/parse_result.h"

namespace kest {

struct Context;
struct Session;

using Words = std::vector<std::string>;

// Runs a command with its positional words; the flag values are in the Session. Actions print
// every message themselves, never throw out, and return how they ended (the runner makes it
// the exit status).
using Action = std::function<Outcome(Context& ctx, Session& session, const Words& words)>;

// How many positional words a command takes.
struct ArgRule {
  enum class Kind { Any, None, AtMost, AtLeast, Between };
  Kind kind = Kind::Any;
  int min = 0;
  int max = 0;

  static constexpr ArgRule any() { return {}; }
  static constexpr ArgRule none() { return {Kind::None, 0, 0}; }
  static constexpr ArgRule atMost(int n) { return {Kind::AtMost, 0, n}; }
  static constexpr ArgRule atLeast(int n) { return {Kind::AtLeast, n, 0}; }
  static constexpr ArgRule between(int a, int b) { return {Kind::Between, a, b}; }

  // The refusal message for `received` words, or the empty text when they fit.
  std::string check(int received) const;
};

struct CommandDefinition {
  std::string use;  // "info [app-name-or-id]"; the first word is the typed name
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;  // empty: help shows shortHelp
  std::string examples;  // shown under "Examples:" after the long text; empty: none
  // Runs when typed, but help, the completion scripts, the shell's Tab and the "Did you mean"
  // suggestions leave it out (a tool for building the project, not for users).
  bool hidden = false;
  ArgRule rule;
  // The words after a "--" are a command line to run: the action gets them after a "--" word
  // of their own, and `rule` counts only the words before it.
  bool commandAfterDash = false;
  std::vector<const FlagDefinition*> flags;            // this command's own flags
  std::vector<const FlagDefinition*> persistentFlags;  // accepted by this command and every one below it
  // Flags of which a command line must give at least one (the parser refuses it otherwise).
  std::vector<const FlagDefinition*> requireOneOf;
  Action action;                            // empty for a group (it prints its help)
  std::vector<CommandDefinition> children;  // subcommands

  std::string name() const;
  bool isGroup() const { return !action && !children.empty(); }
  // Matches the name or an alias.
  bool answersTo(const std::string& word) const;
  const CommandDefinition* child(const std::string& word) const;
  // The children that help and completion offer: all but the hidden ones, in table order.
  std::vector<const CommandDefinition*> shownChildren() const;
};

// The assembled tree as the commands about the command line itself see it: help, completion
// and the interactive shell are handed this instead of reaching into the module that builds it.
class CommandTable {
 public:
  enum class Shell { Bash, Zsh, Fish };

  virtual ~CommandTable() = default;
  virtual const CommandDefinition& root() const = 0;
  // What `--help` prints for a command of the tree.
  virtual std::string helpText(const CommandDefinition& command) const = 0;
  // The "Usage:" block printed after an error, for a command of the tree.
  virtual std::string usageText(const CommandDefinition& command) const = 0;
  // The command that `words` name, walked from the root as the parser walks a command line
  // (flags and their values among the words are skipped); nullptr when a word is left over
  // at the root that names no command.
  virtual const CommandDefinition* lookup(const Words& words) const = 0;
  // Reads a command line against the tree, as the program reads its own: the command, the
  // flags (stored into session.flags when the whole line is read), the argument rule, "--".
  virtual ParseResult parse(const Words& args, Session& session) const = 0;
  virtual std::string completionScript(Shell shell) const = 0;
};

// "Line one\nLine two": the texts joined by line feeds (for help texts written line by line).
std::string lines(std::initializer_list<std::string_view> texts);

}  // namespace kest
