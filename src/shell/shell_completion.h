// Tab at the shell's prompt: what the word being typed can become, from the command table (the
// model the completion scripts are made from) and the user's app names.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_definition.h"

namespace kest {

struct Context;

// The app names to offer; asked only when the word being typed is an app's place.
using AppNameSource = std::function<const std::vector<std::string>&()>;

// The words that can stand for the last, partly typed word of `line` (the empty word after a
// blank), sorted, each once: a command's name or alias (the shell's own aliases too) as the
// first word, a subcommand after a group, a flag of the command after "-", a listed value after
// a flag that has a fixed set, an app name where the command's usage puts "[app…]". A leading
// "kest-container" is passed over, as the shell runs the line without it.
std::vector<std::string> shellCompletions(std::string_view line, const CommandDefinition& root,
                                          const AppNameSource& appNames);

// What Tab does with the candidates: the text to insert after the cursor (the rest of the one
// candidate and a blank, or the longer head all candidates share), and the candidates to list
// when it can insert nothing and several fit.
struct CompletionStep {
  std::string insert;
  std::vector<std::string> listed;
};
CompletionStep completionStep(std::string_view line, const std::vector<std::string>& candidates);

// The app names of one GET /container-apps, made the first time they are asked for and kept for
// the shell's life; a failure (no login, no network) leaves the list empty, silently.
class CachedAppNames {
 public:
  explicit CachedAppNames(Context& ctx) : ctx_(ctx) {}
  const std::vector<std::string>& operator()();

 private:
  Context& ctx_;
  bool asked_ = false;
  std::vector<std::string> names_;
};

}  // namespace kest
