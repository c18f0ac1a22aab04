#include "shell/shell_completion.h"

#include <algorithm>

#include "config/config.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"
#include "project/logged_in_client.h"
#include "shell/shell_dispatch.h"
#include "shell/shell_input.h"

namespace kest {
namespace {

void addChildren(const CommandDefinition& parent, std::vector<std::string>& out) {
  for (const CommandDefinition* child : parent.shownChildren()) {
    out.push_back(child->name());
    for (const auto& alias : child->aliases) out.push_back(alias);
  }
}

// Whether the usage's placeholder at `index` ("[replicas] [app]": 1) is an app's place.
bool appPlaceAt(const CommandDefinition& command, std::size_t index) {
  std::vector<std::string> parts = splitFields(command.use);
  if (parts.size() <= index + 1) return false;
  std::string_view part = parts[index + 1];
  return part.starts_with("[app") || part.starts_with("<app");
}

// The flags a command line can give the command at the end of `path`: its own, then the
// persistent ones of the commands on the path (itself included).
std::vector<const FlagDefinition*> acceptedFlags(const CommandPath& path) {
  std::vector<const FlagDefinition*> flags = path.back()->flags;
  for (const CommandDefinition* command : path)
    flags.insert(flags.end(), command->persistentFlags.begin(), command->persistentFlags.end());
  return flags;
}

const FlagDefinition* flagOf(const std::vector<const FlagDefinition*>& flags, std::string_view word) {
  for (const FlagDefinition* flag : flags) {
    if (word == "--" + flag->longName()) return flag;
    if (flag->shortName() != 0 && word.size() == 2 && word[0] == '-' && word[1] == flag->shortName())
      return flag;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> shellCompletions(std::string_view line, const CommandDefinition& root,
                                          const AppNameSource& appNames) {
  std::vector<std::string> words = parseShellInput(line);
  std::string partial;
  if (!line.empty() && line.back() != ' ' && line.back() != '\t' && !words.empty()) {
    partial = words.back();
    words.pop_back();
  }
  if (!words.empty() && words.front() == root.name()) words.erase(words.begin());

  std::vector<std::string> candidates;
  if (words.empty()) {
    addChildren(root, candidates);
    for (const auto& [typed, target] : kShellAliases) candidates.emplace_back(typed);
  } else {
    // The command the words name, then its subcommands while they are named.
    std::string first = toLower(words.front());
    for (const auto& [typed, target] : kShellAliases) {
      if (first == typed) first = std::string(target);
    }
    const CommandDefinition* command = root.child(first);
    if (command == nullptr) return {};
    CommandPath path{&root, command};
    std::size_t used = 1;
    while (used < words.size() && !command->children.empty()) {
      const CommandDefinition* sub = command->child(words[used]);
      if (sub == nullptr) break;
      command = sub;
      path.push_back(sub);
      ++used;
    }
    if (command->hidden) return {};  // Tab offers nothing of a hidden command
    const std::vector<const FlagDefinition*> flags = acceptedFlags(path);
    // The positional words so far, and whether the last word is a flag waiting for its value
    // (-h/--help takes none).
    std::size_t positional = 0;
    const FlagDefinition* awaiting = nullptr;
    for (std::size_t i = used; i < words.size(); ++i) {
      if (awaiting != nullptr) {
        awaiting = nullptr;
      } else if (words[i].starts_with("-") && words[i].size() > 1) {
        const FlagDefinition* flag = flagOf(flags, words[i]);
        if (flag != nullptr && !flag->isSwitch()) awaiting = flag;
      } else {
        ++positional;
      }
    }
    if (awaiting != nullptr) {
      candidates = awaiting->choices();
    } else if (partial.starts_with("-")) {
      candidates.push_back("--help");
      for (const FlagDefinition* flag : flags) candidates.push_back("--" + flag->longName());
    } else if (!command->children.empty() && used == words.size()) {
      addChildren(*command, candidates);
    } else if (appPlaceAt(*command, positional)) {
      candidates = appNames();
    }
  }
  std::erase_if(candidates, [&](const std::string& c) { return !c.starts_with(partial); });
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

CompletionStep completionStep(std::string_view line, const std::vector<std::string>& candidates) {
  if (candidates.empty()) return {};
  // The typed part of the word: what follows the last blank.
  std::size_t blank = line.find_last_of(" \t");
  std::string_view typed = blank == std::string_view::npos ? line : line.substr(blank + 1);
  if (candidates.size() == 1) {
    const std::string& only = candidates.front();
    if (!only.starts_with(typed)) return {};
    return {only.substr(typed.size()) + " ", {}};
  }
  std::string shared = candidates.front();
  for (const auto& c : candidates) {
    std::size_t n = 0;
    while (n < shared.size() && n < c.size() && shared[n] == c[n]) ++n;
    shared.resize(n);
  }
  if (shared.size() > typed.size() && shared.starts_with(typed)) return {shared.substr(typed.size()), {}};
  return {"", candidates};
}

const std::vector<std::string>& CachedAppNames::operator()() {
  if (asked_) return names_;
  asked_ = true;
  auto config = loadConfig(ctx_.env);
  if (!config || config->token.empty()) return names_;
  Client client = makeClient(*config, ctx_.http);
  auto apps = listApps(client);
  if (!apps) return names_;
  for (const auto& app : *apps) {
    if (!app.name.empty()) names_.push_back(app.name);
  }
  return names_;
}

}  // namespace kest
