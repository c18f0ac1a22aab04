/*
 * Decodes the lines of an answer's event stream and turns their text into coloured terminal
 * output. StreamAnswer passes each line to decodeStreamLine, keeps the raw text for the
 * conversation, then sends it through the sanitiser and the colourizer. Both hold state between
 * lines, so one StreamAnswer must see the lines of an answer in order, with finish() called last
 * to release what is held back.
 */
#include "ai/stream_events.h"

#include "ai/lenient_json.h"
#include "console/color.h"
#include "util/utf8.h"

namespace kest {
namespace {

constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

StreamLine decodeStreamLine(std::string_view line) {
  StreamLine result;
  if (line.substr(0, kDataPrefix.size()) != kDataPrefix) return result;
  std::string_view rest = line.substr(kDataPrefix.size());
  if (rest == "[DONE]") {
    result.kind = StreamLine::Kind::Done;
    return result;
  }
  nlohmann::json event = parseLenientJson(rest);
  const nlohmann::json* choices = memberAnyCase(event, "choices");
  // The emptiness check must come before front(), which is undefined on an empty array.
  if (choices == nullptr || !choices->is_array() || choices->empty()) return result;
  const nlohmann::json* delta = memberAnyCase(choices->front(), "delta");
  if (delta == nullptr) return result;
  result.content = textAnyCase(*delta, "content");
  if (!result.content.empty()) result.kind = StreamLine::Kind::Content;
  return result;
}

void BacktickColorizer::flushPending(std::string& out) {
  for (; pending_ > 0; --pending_) out += paint(color_, Color::Grey, "`");
}

std::string BacktickColorizer::feed(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    Rune rune = decodeRune(text, pos);
    std::string_view character = rune.valid ? text.substr(pos, rune.size) : kReplacement;
    pos += rune.size;
    if (rune.valid && rune.value == U'`') {
      // Two are held and this is the third: a fence. Four in a row thus give a fence and one held
      // backtick.
      if (pending_ == 2) {
        out += paint(color_, Color::Grey, "```");
        inCode_ = !inCode_;
        pending_ = 0;
      } else {
        ++pending_;
      }
      continue;
    }
    // Held backticks go out before the character that proved them inline, which keeps the text in
    // order.
    flushPending(out);
    if (inCode_) {
      out += paint(color_, Color::Yellow, character);
    } else {
      out += character;
    }
  }
  return out;
}

std::string BacktickColorizer::finish() {
  std::string out(static_cast<std::size_t>(pending_), '`');
  pending_ = 0;
  return out;
}

// Lines after the end marker are ignored, so text() no longer changes.
std::string StreamAnswer::onLine(std::string_view line) {
  if (done_) return {};
  StreamLine decoded = decodeStreamLine(line);
  if (decoded.kind == StreamLine::Kind::Done) {
    done_ = true;
    return {};
  }
  if (decoded.kind != StreamLine::Kind::Content) return {};
  text_ += decoded.content;
  return colorizer_.feed(sanitizer_.feed(decoded.content));
}

}  // namespace kest
