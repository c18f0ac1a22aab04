/*
 * Renders one docs::Page as a CommonMark string, section by section in a fixed order; the caller
 * writes it to disk. Prose passes through markdownEscape, while commands, flags and other literal
 * text go through code or fenced, which choose delimiters the text cannot close. Commands, global
 * options, aliases and examples get a heading only when the page has them. Exit status,
 * environment and files come from the shared tool reference, not from the page.
 */
#include "cli/markdown_page.h"

#include <algorithm>
#include <ranges>

#include "cli/tool_reference.h"
#include "console/text.h"
#include "util/join.h"

namespace kest {
namespace {

// The length of the longest run of backquotes in the text.
std::size_t longestBackquoteRun(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A fenced block that no run of backquotes inside the text can close.
std::string fenced(std::string_view text) {
  // A fence has at least three backquotes; text containing a run of three gets a fence of four.
  std::string fence(std::max<std::size_t>(3, longestBackquoteRun(text) + 1), '`');
  std::string body(text);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return fence + "\n" + body + "\n" + fence + "\n";
}

// `text` in a code span: as many backquotes around it as it needs.
std::string code(std::string_view text) {
  std::string ticks(longestBackquoteRun(text) + 1, '`');
  // Without the blank, a backquote at either edge would merge with the delimiter. Markdown removes
  // one blank from each side again when both are present, so the reader sees the text unchanged.
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  return ticks + (pad ? " " : "") + std::string(text) + (pad ? " " : "") + ticks;
}

// Free text: runs of lines that start with a blank become code blocks, the rest paragraphs
// (each line kept on its own line with a hard break).
std::string textBlock(std::string_view text) {
  const std::vector<std::string_view> lines = splitLines(text);
  std::string out;
  std::size_t i = 0;
  while (i < lines.size()) {
    // Blank lines only separate parts; several in a row count as one.
    if (lines[i].find_first_not_of(" \t\r") == std::string::npos) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // The first line fixes the kind of the part, and the loop below takes lines until a blank one
    // or one of the other kind. An indented line right after prose therefore starts a code block
    // without needing a blank line.
    const bool block = docs::keptAsIs(lines[i]);
    std::string part;
    while (j < lines.size() && lines[j].find_first_not_of(" \t\r") != std::string::npos &&
           docs::keptAsIs(lines[j]) == block) {
      if (block) {
        part += lines[j];
        part += '\n';
      } else {
        // The backslash before the line feed is the hard break. It is added between lines only, so
        // a paragraph does not end in a stray one.
        if (!part.empty()) part += "\\\n";
        part += markdownEscape(lines[j]);
      }
      ++j;
    }
    // Each part ends in one line feed, and the one put before later parts makes the blank line
    // between them. Lines "a", "b", "", "  x" give one paragraph with a hard break, then a fenced
    // block.
    out += (out.empty() ? "" : "\n") + (block ? fenced(part) : part + "\n");
    // The first line of a part meets the inner loop's conditions, so j is past i here and the
    // outer loop moves on.
    i = j;
  }
  return out;
}

std::string optionList(const std::vector<docs::Option>& options) {
  std::string out;
  for (const docs::Option& option : options) {
    out += "- ";
    if (option.shortName) out += code(std::string("-") + option.shortName) + ", ";
    out += code("--" + option.longName);
    if (!option.type.empty()) out += " *" + option.type + "*";
    out += ": " + markdownEscape(option.help);
    if (!option.defaultText.empty()) out += ". Mặc định: " + code(option.defaultText);
    if (!option.choices.empty())
      out += ". Giá trị: " + join(option.choices | std::views::transform(code), ", ");
    out += "\n";
  }
  return out;
}

std::string entry(const ReferenceEntry& item) {
  return "- " + code(item.name) + ": " + markdownEscape(item.text) + "\n";
}

}  // namespace

std::string markdownEscape(std::string_view text) {
  // These are escaped wherever they stand: KEST_TOKEN gets a backslash before its underscore. All
  // are ASCII, so the bytes of multi-byte UTF-8 characters do not match and Vietnamese text stays
  // whole.
  static constexpr std::string_view kSpecial = "\\`*_[]<>#|!~";
  std::string out;
  // A leading "-", "+" or "=" would start a list or underline a heading.
  if (!text.empty() && (text.front() == '-' || text.front() == '+' || text.front() == '=')) out += '\\';
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string markdownPage(const docs::Page& page, std::string_view version) {
  std::string out = "# " + markdownEscape(page.title) + "\n\n" + markdownEscape(page.summary) + "\n\n";
  // Synopsis lines are joined into one text so they share a single fence, which also drops the
  // last line feed.
  std::string synopsis;
  for (const std::string& line : page.synopsis) synopsis += line + "\n";
  out += "## Synopsis\n\n" + fenced(synopsis);
  out += "\n## Description\n\n" + textBlock(page.description);

  if (!page.commands.empty()) {
    out += "\n## Commands\n\n";
    for (const auto& command : page.commands)
      out += "- " + code(command.path) + ": " + markdownEscape(command.summary) + "\n";
  }

  out += "\n## Options\n\n" + optionList(page.options);
  if (!page.globalOptions.empty()) out += "\n## Global options\n\n" + optionList(page.globalOptions);

  if (!page.aliases.empty()) {
    out += "\n## Aliases\n\n" + join(page.aliases | std::views::transform(code), ", ") + "\n";
  }

  if (!page.examples.empty()) out += "\n## Examples\n\n" + fenced(page.examples);

  out += "\n## Exit status\n\n";
  for (const ReferenceEntry& status : exitStatuses()) out += entry(status);
  // Kept outside exitStatuses, which the root's long help prints as well; this entry appears on
  // the page but not there.
  out += entry(passedOnStatus());

  out += "\n## Environment\n\n";
  for (const ReferenceEntry& variable : environmentVariables()) out += entry(variable);

  out += "\n## Files\n\n";
  for (const ReferenceEntry& file : toolFiles()) out += entry(file);

  out += "\n## See also\n\n";
  // The link target is the entry plus ".md", the same form gen-docs uses for file names, so an
  // entry must equal the other page's name and the files must share a directory.
  for (const std::string& other : page.seeAlso)
    out += "- [" + markdownEscape(other) + "](" + other + ".md)\n";

  // The footer carries the version and no date, so rendering the same page again gives the same
  // text.
  out += "\n---\n\n" + markdownEscape("kest-container " + std::string(version)) + "\n";
  return out;
}

}  // namespace kest
