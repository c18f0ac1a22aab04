/*
 * Turns a raw argument list into a path through the command tree without parsing the flags. One
 * scan finds the next word that is neither a flag nor a flag's value; the callers take that word
 * out and scan the rest again, testing switches against the whole tree. Paths hold pointers into
 * the tree, so it must outlive them unmoved.
 */
#include "cli/command_path.h"

#include <ranges>

#include "util/join.h"

namespace kest {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool namesSwitch(const CommandDefinition& command, const std::string& name) {
  auto matches = [&](const std::vector<const FlagDefinition*>& flags) {
    for (const FlagDefinition* flag : flags) {
      if (!flag->isSwitch()) continue;
      if (flag->longName() == name) return true;
      // Callers strip the dashes, so only the length tells that a name may be a letter.
      if (name.size() == 1 && flag->shortName() == name[0]) return true;
    }
    return false;
  };
  if (matches(command.flags) || matches(command.persistentFlags)) return true;
  for (const auto& child : command.children)
    if (namesSwitch(child, name)) return true;
  return false;
}

}  // namespace

std::optional<std::size_t> firstCommandWord(const std::vector<std::string>& args,
                                            const SwitchTest& isSwitch) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") return std::nullopt;
    if (startsWith(s, "--")) {
      // A value follows unless it is given with "=" or the flag takes none.
      if (s.find('=') == std::string::npos && s != "--help" && !isSwitch(s.substr(2))) ++i;
      continue;
    }
    if (startsWith(s, "-")) {
      // Only a bare letter takes the next word; "-aweb" carries its value. With {"-a", "web",
      // "info"} and -a no switch, i goes from 0 to 2, and 2 is returned.
      if (s.size() == 2 && s != "-h" && s[1] != '=' && !isSwitch(s.substr(1))) ++i;
      continue;
    }
    if (s.empty()) continue;
    return i;
  }
  return std::nullopt;
}

namespace {

// The first command word, with the switches of the tree under `root`.
std::optional<std::size_t> firstCommandWordUnder(const CommandDefinition& root,
                                                 const std::vector<std::string>& args) {
  return firstCommandWord(args, [&root](const std::string& name) { return namesSwitch(root, name); });
}

bool findPath(const CommandDefinition& at, const CommandDefinition& target, CommandPath& path) {
  path.push_back(&at);
  if (&at == &target) return true;
  for (const auto& child : at.children)
    if (findPath(child, target, path)) return true;
  // Undoes the push of a dead branch, so a found path holds just the target and its ancestors.
  path.pop_back();
  return false;
}

}  // namespace

std::string pathText(const CommandPath& path) {
  return join(path | std::views::transform(&CommandDefinition::name), " ");
}

CommandPath pathTo(const CommandDefinition& root, const CommandDefinition& command) {
  CommandPath path;
  if (findPath(root, command, path)) return path;
  return {&root};
}

bool isSwitchName(const CommandDefinition& root, const std::string& name) { return namesSwitch(root, name); }

std::vector<std::string> nonFlagWords(const CommandDefinition& root, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::vector<std::string> rest = args;
  while (auto at = firstCommandWordUnder(root, rest)) {
    words.push_back(rest[*at]);
    // Flags before the word go too: {"-a", "web", "env", "set"} leaves {"set"}.
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*at) + 1);
  }
  return words;
}

FoundCommand findCommand(const CommandDefinition& root, std::vector<std::string> args) {
  FoundCommand found{{&root}, std::move(args)};
  const CommandDefinition* current = &root;
  while (auto at = firstCommandWordUnder(root, found.rest)) {
    const CommandDefinition* next = current->child(found.rest[*at]);
    // The unmatched word stays in rest, and later words are not tried.
    if (next == nullptr) break;
    // Only the word goes, so flags before it survive: {"-a", "web", "env", "set"} leaves {"-a",
    // "web", "set"}.
    found.rest.erase(found.rest.begin() + static_cast<std::ptrdiff_t>(*at));
    found.path.push_back(next);
    current = next;
  }
  return found;
}

}  // namespace kest
