#include "ai/lenient_json.h"

#include "core/ascii.h"
#include "util/utf8.h"

namespace kest {
namespace {

using nlohmann::json;

// The code unit of a "\uXXXX" escape starting at pos, or -1.
long escapeAt(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  long value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Replaces "\uD8xx" escapes that are not followed by their low half (and lone low halves)
// with "\uFFFD"; everything else is copied as it is.
std::string repairSurrogateEscapes(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    long unit = escapeAt(text, i);
    if (unit < 0) {  // another escape (or a broken one): keep both bytes together
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escapeAt(text, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

}  // namespace

// Bytes that are not valid UTF-8 would make the parser refuse the whole reply: they become
// U+FFFD first, which is what the sanitiser prints for them anyway.
json parseLenientJson(std::string_view text) {
  const std::string input = sanitizeUtf8(repairSurrogateEscapes(text));
  return json::parse(input, nullptr, false);
}

const json* memberAnyCase(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const json* found = nullptr;
  if (auto it = obj.find(key); it != obj.end()) {
    found = &*it;
  } else {
    for (auto it2 = obj.begin(); it2 != obj.end(); ++it2) {
      if (equalsNoCase(it2.key(), key)) {
        found = &*it2;
        break;
      }
    }
  }
  if (found == nullptr || found->is_null()) return nullptr;
  return found;
}

std::string textAnyCase(const json& obj, std::string_view key) {
  const json* value = memberAnyCase(obj, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get_ref<const std::string&>();
}

}  // namespace kest
