#include "api/decode.h"

#include <cmath>
#include <limits>

#include "console/text.h"

namespace kest::decode {
namespace {

// nlohmann's parser does not recurse, but copying, comparing and serialising a value do: a
// reply of a few hundred kilobytes nested a hundred thousand levels deep would overflow the
// stack there. No reply of the service nests anywhere near this deep.
constexpr int kMaxNesting = 512;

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

}  // namespace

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
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_unsigned()) {
    auto u = v->get<unsigned long long>();
    return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
               ? fallback
               : static_cast<long long>(u);
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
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

bool boolean(const json& obj, std::string_view key, bool fallback) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_boolean()) return fallback;
  return v->get<bool>();
}

json parse(std::string_view text) {
  auto value = parseChecked(text);
  return value ? std::move(*value) : json(json::value_t::discarded);
}

Result<json> parseChecked(std::string_view text) {
  if (nestedTooDeep(text)) return Error{"nested more than " + std::to_string(kMaxNesting) + " levels deep"};
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) return value;
  // The parser refuses a text with bytes that are not UTF-8; one such byte in a log line or
  // a name must not make the whole reply unreadable. They read as U+FFFD instead.
  std::string repaired = sanitizeUtf8(text);
  // Parsed once more, throwing this time, only to learn why the text is not JSON.
  try {
    return json::parse(repaired.begin(), repaired.end());
  } catch (const std::exception& e) {
    return Error{parserMessage(e)};
  }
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
