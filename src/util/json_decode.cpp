/*
 * Turns JSON text into values and reads single members out of them, with a fallback in place of a
 * failure. Text enters through parseChecked(), which measures the nesting before the parser runs
 * and parses a second time, on repaired UTF-8, when the first attempt fails. The member readers,
 * both the free functions and those of Reader, start from member(), so a missing key and a null
 * one look alike to them. Reader's methods also pass through expect(), which keeps the first type
 * mismatch in problem_; status() is therefore worth asking only after the reads.
 */
#include "util/json_decode.h"

#include <cmath>
#include <limits>

#include "util/parse_int.h"
#include "util/utf8.h"

namespace kest::decode {
namespace {

// Counts open brackets on the raw text, so the limit holds before any value is built. Brackets
// inside strings are skipped: in {"a":"[["} the depth reaches only 1. Whether brackets pair up is
// not checked here; that is left to the parser.
bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The number written by exactly `count` digits at `pos`, which moves past them.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  // Too few characters left, or a failed conversion, leaves pos where it was.
  if (pos + count > text.size()) return std::nullopt;
  const std::optional<int> value = parseInt<int>(text.substr(pos, count), Sign::None);
  if (value) pos += count;
  return value;
}

// Whether the next character is `c`, moving past it when it is.
bool skip(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Walks the text once from left to right with pos as the shared cursor: each digits() or skip()
// moves it only on a match, and the first mismatch ends the parse with nothing. Ranges are checked
// at the end, once the shape is known to be right.
std::optional<std::chrono::system_clock::time_point> parseIsoTime(std::string_view text) {
  using namespace std::chrono;
  std::size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (!year || !skip(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !skip(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day || !(skip(text, pos, 'T') || skip(text, pos, 't') || skip(text, pos, ' '))) return std::nullopt;
  auto hour = digits(text, pos, 2);
  if (!hour || !skip(text, pos, ':')) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute || !skip(text, pos, ':')) return std::nullopt;
  auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;
  if (skip(text, pos, '.')) {
    // Fractions of a second are read past, not kept: no caller needs them.
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A point must be followed by at least one digit: "08:30:00." is refused.
    if (pos == start) return std::nullopt;
  }
  int offsetMinutes = 0;
  // The zone is required, since a time without one names no definite instant. An offset needs its
  // colon: "+07:00" is read, "+0700" is not.
  if (!(skip(text, pos, 'Z') || skip(text, pos, 'z'))) {
    const bool ahead = skip(text, pos, '+');
    if (!ahead && !skip(text, pos, '-')) return std::nullopt;
    auto offsetHours = digits(text, pos, 2);
    if (!offsetHours || !skip(text, pos, ':')) return std::nullopt;
    auto offsetRest = digits(text, pos, 2);
    if (!offsetRest || *offsetHours > 23 || *offsetRest > 59) return std::nullopt;
    offsetMinutes = (ahead ? 1 : -1) * (*offsetHours * 60 + *offsetRest);
  }
  // Anything left after the zone makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() refuses days the month does not have, such as 30 February. Second 60 is let through for
  // leap seconds and rolls over into the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // The offset is subtracted to get UTC, and the minutes may go negative: 08:30 at +07:00 gives 8
  // h + (30 - 420) min = 01:30.
  return sys_days(date) + hours(*hour) + minutes(*minute - offsetMinutes) + seconds(*second);
}

}  // namespace

// The pointer refers into obj, so it is valid only while obj lives and is not changed.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string text(const json& obj, std::string_view key, std::string fallback) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return fallback;
  return v->get_ref<const std::string&>();
}

long long integer(const json& obj, std::string_view key, long long fallback) {
  const json* v = member(obj, key);
  if (v == nullptr) return fallback;
  return integerValue(*v, fallback);
}

long long integerValue(const json& value, long long fallback) {
  const json* v = &value;
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_unsigned()) {
    auto u = v->get<unsigned long long>();
    return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
               ? fallback
               : static_cast<long long>(u);
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // Converting a double that long long cannot hold is undefined behaviour; 9.2e18 lies just
    // below 2^63, about 9.223e18.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return fallback;
    return static_cast<long long>(d);
  }
  return fallback;
}

double number(const json& obj, std::string_view key, double fallback) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_number()) return fallback;
  return v->get<double>();
}

std::optional<std::chrono::system_clock::time_point> timePoint(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return parseIsoTime(v->get_ref<const std::string&>());
}

// An integer goes through dump(), which keeps its digits: 42 becomes "42". A number with a
// fraction or exponent gives an empty text, as a missing id does.
std::string idText(const json& obj, std::string_view key) {
  const json* id = member(obj, key);
  if (id == nullptr) return {};
  if (id->is_string()) return id->get<std::string>();
  if (id->is_number_integer() || id->is_number_unsigned()) return id->dump();
  return {};
}

bool boolean(const json& obj, std::string_view key, bool fallback) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_boolean()) return fallback;
  return v->get<bool>();
}

// True means the caller may read the value as the type it asked for. A null pointer is false
// without a problem noted, because an absent member is no mismatch. Later mismatches still give
// false but do not replace the first one.
bool Reader::expect(const json* value, std::string_view key, bool passed, const char* expected) {
  if (value == nullptr) return false;
  if (!passed && !problem_) {
    problem_ =
        Error{"invalid response: " + std::string(key) + " is " + typeName(*value) + ", expected " + expected};
  }
  return passed;
}

std::string Reader::text(const json& obj, std::string_view key, std::string fallback) {
  const json* v = member(obj, key);
  return expect(v, key, v != nullptr && v->is_string(), "a string") ? v->get_ref<const std::string&>()
                                                                    : fallback;
}

long long Reader::integer(const json& obj, std::string_view key, long long fallback) {
  const json* v = member(obj, key);
  // The qualification matters: a bare integer() here would name this method and recurse without
  // end.
  return expect(v, key, v != nullptr && v->is_number(), "a number") ? decode::integer(obj, key, fallback)
                                                                    : fallback;
}

double Reader::number(const json& obj, std::string_view key, double fallback) {
  const json* v = member(obj, key);
  return expect(v, key, v != nullptr && v->is_number(), "a number") ? v->get<double>() : fallback;
}

bool Reader::boolean(const json& obj, std::string_view key, bool fallback) {
  const json* v = member(obj, key);
  return expect(v, key, v != nullptr && v->is_boolean(), "a boolean") ? v->get<bool>() : fallback;
}

std::optional<std::chrono::system_clock::time_point> Reader::timePoint(const json& obj,
                                                                       std::string_view key) {
  const json* v = member(obj, key);
  if (!expect(v, key, v != nullptr && v->is_string(), "a string")) return std::nullopt;
  return decode::timePoint(obj, key);
}

const json* Reader::object(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  return expect(v, key, v != nullptr && v->is_object(), "an object") ? v : nullptr;
}

const json* Reader::list(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  return expect(v, key, v != nullptr && v->is_array(), "a list") ? v : nullptr;
}

// Nothing clears problem_, so a Reader used for a second record still reports the mismatch of the
// first.
Status Reader::status() const {
  if (problem_) return *problem_;
  return Status::success();
}

json parse(std::string_view text) {
  auto value = parseChecked(text);
  // A discarded value is no object, so member() finds nothing in it and the readers above give
  // their fallbacks.
  return value ? std::move(*value) : json(json::value_t::discarded);
}

Result<json> parseChecked(std::string_view text) {
  // This must come before the parse, so that no value deeper than the limit is ever built.
  if (nestedTooDeep(text)) return Error{nestedTooDeepMessage()};
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) return value;
  // The parser refuses a text with bytes that are not UTF-8; one such byte in a log line or
  // a name must not make the whole reply unreadable. They read as U+FFFD instead.
  std::string repaired = sanitizeUtf8(text);
  // Parsed once more, throwing this time, only to learn why the text is not JSON.
  try {
    // When bad bytes were the only fault this succeeds and its value is the result. Otherwise the
    // position in the message counts in the repaired text, which can differ from the one received.
    return json::parse(repaired.begin(), repaired.end());
  } catch (const std::exception& e) {
    return Error{parserMessage(e)};
  }
}

std::string nestedTooDeepMessage() {
  return "nested more than " + std::to_string(kMaxNesting) + " levels deep";
}

std::string parserMessage(const std::exception& e) {
  std::string what = e.what();
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

std::string typeName(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "a list";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::null:
      return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    // Reached by binary and discarded values, which get the library's own name for the type.
    default:
      return value.type_name();
  }
}

std::string dump(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string dump(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kest::decode
