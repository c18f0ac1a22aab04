/*
 * Filters typed bytes through two flags that outlast each call, so an escape split between calls
 * is still recognised.
 */
#include "terminal/escape_filter.h"

namespace kest::terminal {

EscapeFilter::Output EscapeFilter::feed(std::string_view typed) {
  Output out;
  for (char c : typed) {
    if (sawTilde_) {
      sawTilde_ = false;
      if (c == '.') {
        out.close = true;
        return out;
      }
      // The held "~" is released; any byte but a second "~" then follows it below.
      out.bytes += '~';
      if (c == '~') {
        atLineStart_ = false;
        continue;
      }
    } else if (atLineStart_ && c == '~') {
      sawTilde_ = true;
      continue;
    }
    out.bytes += c;
    atLineStart_ = c == '\r' || c == '\n';
  }
  return out;
}

}  // namespace kest::terminal
