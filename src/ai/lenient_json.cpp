#include "ai/lenient_json.h"

#include <vector>

#include "console/text.h"
#include "core/ascii.h"

namespace kest {
namespace {

using nlohmann::json;

// Invalid bytes (always 0x80..0xFF) travel through the parser as the code points
// kByteBase + byte, at the top of a private use plane, and are turned back afterwards.
constexpr char32_t kByteBase = 0x10FF00;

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

bool isPlaceholder(char32_t rune) { return rune >= kByteBase + 0x80 && rune <= kByteBase + 0xFF; }

// The text with each invalid byte as its placeholder; nothing when the text is valid UTF-8
// (no mapping needed) and also when it already holds a placeholder code point, which would
// come back as a byte (then the invalid bytes are read as U+FFFD instead).
enum class Mapping { None, Placeholders, Replaced };

Mapping mapInvalidBytes(std::string_view text, std::string& out) {
  bool invalid = false;
  bool placeholderSeen = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (!r.valid) invalid = true;
    if (r.valid && isPlaceholder(r.value)) placeholderSeen = true;
    pos += r.size;
  }
  if (!invalid) return Mapping::None;
  if (placeholderSeen) {
    out = sanitizeUtf8(text);
    return Mapping::Replaced;
  }
  out.clear();
  out.reserve(text.size() * 2);
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.valid) {
      out.append(text.substr(pos, r.size));
    } else {
      appendRune(out, kByteBase + static_cast<unsigned char>(text[pos]));
    }
    pos += r.size;
  }
  return Mapping::Placeholders;
}

std::string unmapText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.valid && isPlaceholder(r.value)) {
      out += static_cast<char>(r.value - kByteBase);
    } else {
      out.append(text, pos, r.size);
    }
    pos += r.size;
  }
  return out;
}

// Without recursion: a reply may nest arrays as deep as its length allows.
void unmapStrings(json& root) {
  std::vector<json*> todo{&root};
  while (!todo.empty()) {
    json* value = todo.back();
    todo.pop_back();
    if (value->is_string()) {
      *value = unmapText(value->get_ref<const std::string&>());
    } else if (value->is_structured()) {
      for (auto& item : *value) todo.push_back(&item);
    }
  }
}

}  // namespace

json parseLenientJson(std::string_view text) {
  std::string repaired = repairSurrogateEscapes(text);
  std::string mapped;
  Mapping mapping = mapInvalidBytes(repaired, mapped);
  const std::string& input = mapping == Mapping::None ? repaired : mapped;
  json value = json::parse(input.begin(), input.end(), nullptr, false);
  if (mapping == Mapping::Placeholders && !value.is_discarded()) unmapStrings(value);
  return value;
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
