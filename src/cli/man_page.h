// A reference page as a manual page (roff, man macros, section 1).
#pragma once
#include <string>
#include <string_view>

#include "cli/docs_model.h"

namespace kest {

// `text` safe as roff input text: backslashes, hyphens, quotes and backquotes become escapes (so
// "--tag" stays two ASCII hyphens and a command can be copied from the page) and a line that
// would start with "." or "'" cannot be read as a request. UTF-8 is kept as it is.
std::string roffEscape(std::string_view text);

// The whole page. The header names the version and no date: the pages are built from the
// program alone, so the same program always gives the same bytes.
std::string manPage(const docs::Page& page, std::string_view version);

}  // namespace kest
