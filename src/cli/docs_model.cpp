/*
 * Turns the command tree into a flat list of documentation pages. The paths of all shown commands
 * are collected first, parents before children, because each page refers to others by name. Each
 * page is then filled from the last command of its path, with inherited options taken from the
 * commands before it. A child hidden from its parent's list gets no page, and neither does
 * anything below it.
 */
#include "cli/docs_model.h"

#include <algorithm>

#include "cli/command_path.h"
#include "cli/help.h"

namespace kest::docs {
namespace {

Option optionOf(const FlagDefinition& flag) {
  return {flag.shortName(), flag.longName(),       flagTypeName(flag),
          flag.help(),      flagDefaultText(flag), flag.choices()};
}

// The sort is not stable, so options with equal long names may come out in either order.
void sortByName(std::vector<Option>& options) {
  std::sort(options.begin(), options.end(),
            [](const Option& a, const Option& b) { return a.longName < b.longName; });
}

// The path "kest-container env set" gives the name "kest-container-env-set".
std::string pageName(const CommandPath& path) {
  std::string name = pathText(path);
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

void collectPaths(const CommandDefinition& command, CommandPath& path, std::vector<CommandPath>& out) {
  path.push_back(&command);
  // The path is copied here, since the shared one keeps changing as the recursion goes on.
  out.push_back(path);
  for (const CommandDefinition* child : command.shownChildren()) collectPaths(*child, path, out);
  path.pop_back();
}

Page pageOf(const CommandPath& path, const std::vector<CommandPath>& every) {
  const CommandDefinition& command = *path.back();
  Page page;
  page.name = pageName(path);
  page.title = pathText(path);
  page.summary = command.shortHelp;
  // A command that has both an action and shown subcommands gets two synopsis lines; one with
  // neither gets none.
  if (command.action) page.synopsis.push_back(useLine(path));
  if (!command.shownChildren().empty()) page.synopsis.push_back(page.title + " [command]");
  page.description = command.longHelp.empty() ? command.shortHelp : command.longHelp;

  // Help has no definition in the tree, so it is added by hand, before the sort that puts it in
  // its alphabetical place.
  page.options.push_back({'h', "help", "", "help for " + command.name(), "", {}});
  for (const FlagDefinition* flag : command.flags) page.options.push_back(optionOf(*flag));
  for (const FlagDefinition* flag : command.persistentFlags) page.options.push_back(optionOf(*flag));
  sortByName(page.options);
  // Stops before the last element, because the command's own persistent flags are already among
  // its options. For the root the loop does not run.
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    for (const FlagDefinition* flag : path[i]->persistentFlags) page.globalOptions.push_back(optionOf(*flag));
  sortByName(page.globalOptions);

  page.aliases = command.aliases;
  page.examples = command.examples;

  const bool isRoot = path.size() == 1;
  if (isRoot) {
    // The root's page lists commands of all depths, the root itself excepted, while other pages
    // list direct children only.
    for (const CommandPath& other : every)
      if (other.size() > 1) page.commands.push_back({pathText(other), other.back()->shortHelp});
  } else {
    for (const CommandDefinition* child : command.shownChildren())
      page.commands.push_back({page.title + " " + child->name(), child->shortHelp});
  }

  for (const CommandPath& other : every)
    if (other.back() != &command) page.seeAlso.push_back(pageName(other));
  return page;
}

}  // namespace

std::vector<Page> pages(const CommandDefinition& root) {
  std::vector<CommandPath> every;
  CommandPath path;
  // The full list must exist before the first page is made, as pages also refer to commands that
  // come later.
  collectPaths(root, path, every);
  std::vector<Page> out;
  for (const CommandPath& p : every) out.push_back(pageOf(p, every));
  return out;
}

}  // namespace kest::docs
