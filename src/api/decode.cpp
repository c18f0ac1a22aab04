#include "api/decode.h"

#include <cmath>
#include <limits>

namespace kest::decode {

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

json parse(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false); }

std::string dump(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string dump(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kest::decode
