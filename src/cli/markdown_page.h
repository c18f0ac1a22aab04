// A reference page as Markdown (CommonMark), for a documentation site or the repository.
#pragma once
#include <string>
#include <string_view>

#include "cli/docs_model.h"

namespace kest {

// `text` as Markdown text that reads as written: the characters Markdown gives a meaning to
// (emphasis, links, code, headings, tables, HTML) are escaped with a backslash.
std::string markdownEscape(std::string_view text);

// The whole page; links to the other pages are relative ("kest-container-deploy.md").
std::string markdownPage(const docs::Page& page, std::string_view version);

}  // namespace kest
