#include "console/sanitize.h"

#include "util/utf8.h"

namespace kest {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kReset = "\x1b[0m";
// The longest SGR sequence taken as one; no colour needs more, and a stream holds at most
// this much back while it waits for the rest of one.
constexpr std::size_t kMaxSgrBytes = 64;

bool isPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

bool isSgrParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Length of the SGR sequence (ESC '[' digits and ';' 'm') at `pos`, or 0 when there is none.
std::size_t sgrLength(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos + 1] != '[') return 0;
  for (std::size_t i = pos + 2; i < text.size() && i - pos < kMaxSgrBytes; ++i) {
    if (text[i] == 'm') return i + 1 - pos;
    if (!isSgrParameter(text[i])) return 0;
  }
  return 0;
}

// An SGR sequence whose parameters are only zeros (or none) resets every attribute.
bool isReset(std::string_view sgr) {
  for (char c : sgr.substr(2, sgr.size() - 3)) {
    if (c != '0' && c != ';') return false;
  }
  return true;
}

void appendHex(std::string& out, std::string_view prefix, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Sanitises `text` onto `out`. `colorOpen` tracks whether a kept colour is still set.
void appendSanitized(std::string& out, std::string_view text, SgrPolicy sgr, bool& colorOpen) {
  out.reserve(out.size() + text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (isPrintableAscii(byte)) {
      std::size_t end = pos + 1;
      while (end < text.size() && isPrintableAscii(static_cast<unsigned char>(text[end]))) ++end;
      out.append(text.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (byte == '\n' || byte == '\t') {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    if (byte == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
      ++pos;
      continue;
    }
    if (byte == 0x1b && sgr != SgrPolicy::Show) {
      if (std::size_t length = sgrLength(text, pos)) {
        if (sgr == SgrPolicy::Keep) {
          std::string_view sequence = text.substr(pos, length);
          out += sequence;
          colorOpen = !isReset(sequence);
        }
        pos += length;
        continue;
      }
    }
    const Rune rune = decodeRune(text, pos);
    if (!rune.valid) {
      out += kReplacement;
    } else if (rune.value < 0x20 || (rune.value >= 0x7f && rune.value <= 0x9f)) {
      appendHex(out, "\\x", rune.value, 2);
    } else if (isBidiControl(rune.value)) {
      appendHex(out, "\\u", rune.value, 4);
    } else {
      out.append(text.substr(pos, rune.size));
    }
    pos += rune.size;
  }
}

// Where the incomplete tail of a piece begins (text.size() when there is none): a last CR
// (a line feed may follow), the start of a UTF-8 sequence that lacks its last bytes, or,
// when SGR sequences are kept or dropped, an ESC whose SGR sequence has not ended yet.
std::size_t incompleteTail(std::string_view text, SgrPolicy sgr) {
  const std::size_t n = text.size();
  if (n == 0) return n;
  const auto last = static_cast<unsigned char>(text[n - 1]);
  if (last == '\r') return n - 1;
  if (last >= 0x80) {
    std::size_t lead = n - 1;
    while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const auto first = static_cast<unsigned char>(text[lead]);
    std::size_t need = 0;
    if (first >= 0xC2 && first <= 0xDF) {
      need = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      need = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      need = 4;
    }
    return n - lead < need ? lead : n;
  }
  if (sgr == SgrPolicy::Show) return n;
  const std::size_t esc = text.rfind('\x1b');
  if (esc == std::string_view::npos || n - esc >= kMaxSgrBytes) return n;
  if (esc + 1 == n) return esc;
  if (text[esc + 1] != '[') return n;
  for (std::size_t i = esc + 2; i < n; ++i) {
    if (!isSgrParameter(text[i])) return n;
  }
  return esc;
}

}  // namespace

bool isBidiControl(char32_t rune) {
  return rune == 0x061C || rune == 0x200E || rune == 0x200F || (rune >= 0x202A && rune <= 0x202E) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

std::string sanitizeText(std::string_view text) { return sanitizeText(text, SgrPolicy::Show); }

std::string sanitizeText(std::string_view text, SgrPolicy sgr) {
  std::string out;
  bool colorOpen = false;
  appendSanitized(out, text, sgr, colorOpen);
  if (colorOpen) out += kReset;
  return out;
}

std::string sanitizeLog(std::string_view text, bool color) {
  return sanitizeText(text, color ? SgrPolicy::Keep : SgrPolicy::Drop);
}

std::string StreamSanitizer::feed(std::string_view piece) {
  held_.append(piece);
  const std::size_t complete = incompleteTail(held_, sgr_);
  std::string out;
  appendSanitized(out, std::string_view(held_).substr(0, complete), sgr_, colorOpen_);
  held_.erase(0, complete);
  return out;
}

std::string StreamSanitizer::finish() {
  std::string out;
  appendSanitized(out, held_, sgr_, colorOpen_);
  held_.clear();
  if (colorOpen_) out += kReset;
  colorOpen_ = false;
  return out;
}

}  // namespace kest
