#include "console/document.h"

#include <cstdio>

#include "console/sanitize.h"
#include "util/utf8.h"

namespace kest {
namespace {

void appendUnicodeEscape(std::string& out, char32_t codePoint) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(codePoint));
  out += buf;
}

// The JSON text with a final line feed, every character a terminal could act on escaped.
std::string terminalSafeJson(const nlohmann::json& document, int indent) {
  // The dump already escapes the C0 controls; inside a JSON text these characters can only
  // stand in a string, where a \u escape reads back as the same character.
  const std::string dumped = document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(dumped.size() + 1);
  for (std::size_t pos = 0; pos < dumped.size();) {
    const Rune rune = decodeRune(dumped, pos);
    if (rune.valid && ((rune.value >= 0x7f && rune.value <= 0x9f) || isBidiControl(rune.value))) {
      appendUnicodeEscape(out, rune.value);
    } else {
      out.append(dumped, pos, rune.size);
    }
    pos += rune.size;
  }
  out += '\n';
  return out;
}

}  // namespace

std::string documentText(const nlohmann::json& document) { return terminalSafeJson(document, 2); }

std::string documentLine(const nlohmann::json& document) { return terminalSafeJson(document, -1); }

void printDocument(Context& ctx, const nlohmann::json& document) {
  Terminal& out = ctx.documentOut != nullptr ? *ctx.documentOut : ctx.term;
  out.out(documentText(document));
}

void printDocumentLine(Context& ctx, const nlohmann::json& document) {
  Terminal& out = ctx.documentOut != nullptr ? *ctx.documentOut : ctx.term;
  out.out(documentLine(document));
}

}  // namespace kest
