/*
 * Builds the text shown by --help and after a refused command line, as strings that the caller
 * prints. The input is a CommandPath whose last element is the command described and whose earlier
 * elements are its ancestors; it must not be empty, since the last element is read unchecked.
 * helpText puts the descriptive text in front of usageText, which assembles the sections. Flags
 * first become FlagLine records, because a block's column width is known only once its longest
 * prefix has been measured.
 */
#include "cli/help.h"

#include <algorithm>
#include <ranges>

#include "console/text.h"
#include "util/join.h"
#include "util/quote.h"

namespace kest {
namespace {

// Command names are padded to the longest sibling, and never less than this.
constexpr std::size_t kMinNamePadding = 11;

// The name is kept apart from the prefix for sorting: prefixes start with either a short letter or
// blanks, so ordering by them would not follow the long names.
struct FlagLine {
  std::string name;
  std::string prefix;  // "  -t, --token string"
  std::string usage;   // help text and default
};

FlagLine flagLine(char shortName, const std::string& longName, const std::string& type,
                  const std::string& help, const std::string& defaultText) {
  FlagLine line;
  line.name = longName;
  // Six blanks replace "  -t, ", so the long names line up whether or not a flag has a short
  // letter.
  line.prefix = shortName ? std::string("  -") + shortName + ", --" + longName : "      --" + longName;
  if (!type.empty()) line.prefix += " " + type;
  line.usage = help;
  if (!defaultText.empty()) line.usage += " (default " + defaultText + ")";
  return line;
}

FlagLine flagLine(const FlagDefinition& flag) {
  return flagLine(flag.shortName(), flag.longName(), flagTypeName(flag), flag.help(), flagDefaultText(flag));
}

// Flags in name order, their help texts aligned three blanks after the longest flag column.
std::string flagBlock(std::vector<FlagLine> lines) {
  std::sort(lines.begin(), lines.end(), [](const FlagLine& a, const FlagLine& b) { return a.name < b.name; });
  std::size_t width = 0;
  // Width is measured as displayed, not in bytes. With "  -h, --help" (12) and "  -t, --token
  // string" (20), both are padded to 20 and the help texts start after 23 columns.
  for (const auto& l : lines) width = std::max(width, displayWidth(l.prefix));
  auto line = [&](const FlagLine& l) { return padRight(l.prefix, width) + "   " + l.usage; };
  return join(lines | std::views::transform(line), "\n");
}

std::string trimRight(std::string text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  return text;
}

}  // namespace

std::string flagTypeName(const FlagDefinition& flag) {
  if (flag.isSwitch()) return "";
  return flag.takesInt() ? "int" : "string";
}

std::string flagDefaultText(const FlagDefinition& flag) {
  const FlagValue byDefault = flag.defaultValue();
  if (const auto* text = std::get_if<std::string>(&byDefault))
    return text->empty() ? std::string() : goQuote(*text);
  if (const auto* on = std::get_if<bool>(&byDefault)) return *on ? "true" : "";
  // The value must be an int by now; std::get throws for any other type, so a new kind of flag
  // value needs its own branch above.
  int value = std::get<int>(byDefault);
  return value == 0 ? std::string() : std::to_string(value);
}

std::string useLine(const CommandPath& path) {
  const CommandDefinition& command = *path.back();
  std::string line = command.use;
  if (path.size() > 1) {
    // The command itself is left out of the parent path because its use line already begins with
    // its name.
    CommandPath parent(path.begin(), path.end() - 1);
    line = pathText(parent) + " " + command.use;
  }
  // A use line that places "[flags]" itself is left alone, so the marker never appears twice.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string usageText(const CommandPath& path) {
  const CommandDefinition& command = *path.back();
  const std::vector<const CommandDefinition*> shown = command.shownChildren();
  const bool hasChildren = !shown.empty();
  const std::string fullPath = pathText(path);

  std::string out = "Usage:";
  // A pure group has no action and shows only the "[command]" line; a command with both an action
  // and children shows both lines.
  if (command.action != nullptr) out += "\n  " + useLine(path);
  if (hasChildren) out += "\n  " + fullPath + " [command]";

  if (!command.aliases.empty()) {
    out += "\n\nAliases:\n  " + command.name();
    for (const auto& alias : command.aliases) out += ", " + alias;
  }

  if (hasChildren) {
    std::vector<const CommandDefinition*> children = shown;
    std::size_t padding = kMinNamePadding;
    // Widens the column for long names: a 14-character name moves every summary to start after 15
    // columns, while names of 11 or fewer keep the minimum.
    for (const CommandDefinition* child : children) padding = std::max(padding, displayWidth(child->name()));
    std::sort(children.begin(), children.end(),
              [](const CommandDefinition* a, const CommandDefinition* b) { return a->name() < b->name(); });
    out += "\n\nAvailable Commands:";
    for (const CommandDefinition* child : children)
      out += "\n  " + padRight(child->name(), padding) + " " + child->shortHelp;
  }

  // The command's own flags (its persistent ones too), then those it inherits from above.
  std::vector<FlagLine> local;
  // The help row is written by hand, not taken from a FlagDefinition, so the Flags section has a
  // row even for a command that declares no flags.
  local.push_back(flagLine('h', "help", "", "help for " + command.name(), ""));
  for (const FlagDefinition* flag : command.flags) local.push_back(flagLine(*flag));
  for (const FlagDefinition* flag : command.persistentFlags) local.push_back(flagLine(*flag));
  out += "\n\nFlags:\n" + flagBlock(local);
  std::vector<FlagLine> inherited;
  // Stops before the command itself, whose persistent flags are already listed above. For the root
  // the path has one element, so nothing is inherited and the Global Flags section is dropped.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (const FlagDefinition* flag : path[i]->persistentFlags) inherited.push_back(flagLine(*flag));
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + flagBlock(inherited);

  if (hasChildren)
    out += "\n\nUse \"" + fullPath + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

std::string helpText(const CommandPath& path) {
  const CommandDefinition& command = *path.back();
  std::string text = command.longHelp.empty() ? command.shortHelp : command.longHelp;
  if (!command.examples.empty()) text += "\n\nExamples:\n" + command.examples;
  // Trailing blanks and line feeds go first, so exactly one blank line separates the text from the
  // usage. If nothing remains, the output starts at "Usage:".
  text = trimRight(text);
  std::string out;
  if (!text.empty()) out = text + "\n\n";
  return out + usageText(path);
}

}  // namespace kest
