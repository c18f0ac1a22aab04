// The reference pages of the tool, one per command, built from the command table that help and
// completion come from: what gen-docs renders as manual pages (man_page.h) and as Markdown
// (markdown_page.h). Hidden commands have no page.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/command_definition.h"

namespace kest::docs {

struct Option {
  char shortName = 0;  // 0: none
  std::string longName;
  std::string type;  // "string", "int"; empty for a switch
  std::string help;
  std::string defaultText;  // as help shows it ("\"latest\"", "100"); empty: none worth showing
  std::vector<std::string> choices;
};

struct CommandEntry {
  std::string path;  // "kest-container env set"
  std::string summary;
};

struct Page {
  std::string name;   // "kest-container-env-set": the page's name and file name (without extension)
  std::string title;  // "kest-container env set"
  std::string summary;
  // The use line ("kest-container env set KEY=VALUE [KEY=VALUE...] [flags]"); a command with
  // subcommands adds "kest-container env [command]".
  std::vector<std::string> synopsis;
  std::string description;            // the long help, else the short one
  std::vector<Option> options;        // -h/--help, the command's own and persistent flags, by name
  std::vector<Option> globalOptions;  // the persistent flags of the commands above it, by name
  std::vector<std::string> aliases;
  std::string examples;
  std::vector<CommandEntry> commands;  // the root: every command; a group: its subcommands
  std::vector<std::string> seeAlso;    // the other pages' names, the root's first
};

// Every shown command's page, depth first, the root's first.
std::vector<Page> pages(const CommandDefinition& root);

// In free text (a description), a line that starts with a blank is kept as it is (aligned
// columns, commands to copy); the renderers fill the others.
inline bool keptAsIs(std::string_view line) {
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

}  // namespace kest::docs
