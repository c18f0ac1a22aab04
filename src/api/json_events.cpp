/*
 * Turns parser events into a JSON value and a value back into events. JsonBuilder keeps a root and
 * a stack of pointers to the containers still open; put places a new value by looking at the top
 * of that stack, and the start and end events push and pop it. Events must therefore come in the
 * parser's order, with a key before each member and an end for each start. replayJson walks a
 * finished value and produces that same order.
 */
#include "api/json_events.h"

#include <utility>

namespace kest {

using nlohmann::json;

// Clearing open_ matters when a value is taken half built: its pointers lead into the old tree,
// and the next event would be put there instead of at the new root.
json JsonBuilder::take() {
  json value = std::move(root_);
  root_ = json();
  open_.clear();
  return value;
}

json* JsonBuilder::put(json value) {
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  json& container = *open_.back();
  if (container.is_object()) {
    // operator[] creates the member or finds the one already there, so for {"a":1,"a":2} the
    // second put overwrites 1 with 2.
    json& slot = container[key_];
    slot = std::move(value);
    return &slot;
  }
  // A pointer into the list stays valid while it is open: nothing is added to a list while
  // one of its elements is still being built.
  container.push_back(std::move(value));
  return &container.back();
}

bool JsonBuilder::null() {
  put(nullptr);
  return true;
}

bool JsonBuilder::boolean(bool value) {
  put(value);
  return true;
}

bool JsonBuilder::number_integer(number_integer_t value) {
  put(value);
  return true;
}

bool JsonBuilder::number_unsigned(number_unsigned_t value) {
  put(value);
  return true;
}

bool JsonBuilder::number_float(number_float_t value, const string_t&) {
  put(value);
  return true;
}

bool JsonBuilder::string(string_t& value) {
  put(std::move(value));
  return true;
}

bool JsonBuilder::binary(binary_t& value) {
  put(json::binary(std::move(value)));
  return true;
}

bool JsonBuilder::start_object(std::size_t) {
  // The empty object is put in place first and its address pushed, so members are written straight
  // into the final tree and closing it needs no copy.
  open_.push_back(put(json::object()));
  return true;
}

bool JsonBuilder::key(string_t& value) {
  key_ = std::move(value);
  return true;
}

bool JsonBuilder::end_object() {
  open_.pop_back();
  return true;
}

bool JsonBuilder::start_array(std::size_t) {
  open_.push_back(put(json::array()));
  return true;
}

bool JsonBuilder::end_array() {
  open_.pop_back();
  return true;
}

bool JsonBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
  return false;
}

bool replayJson(const json& value, JsonEvents& events) {
  switch (value.type()) {
    case json::value_t::object: {
      if (!events.start_object(value.size())) return false;
      for (const auto& [name, member] : value.items()) {
        // Handlers take a mutable string and may move from it, as JsonBuilder::key does, so they
        // get a copy and the const value stays intact.
        std::string key = name;
        if (!events.key(key) || !replayJson(member, events)) return false;
      }
      return events.end_object();
    }
    case json::value_t::array: {
      if (!events.start_array(value.size())) return false;
      for (const json& element : value) {
        if (!replayJson(element, events)) return false;
      }
      return events.end_array();
    }
    case json::value_t::string: {
      std::string text = value.get_ref<const std::string&>();
      return events.string(text);
    }
    case json::value_t::boolean:
      return events.boolean(value.get<bool>());
    case json::value_t::number_integer:
      return events.number_integer(value.get<json::number_integer_t>());
    case json::value_t::number_unsigned:
      return events.number_unsigned(value.get<json::number_unsigned_t>());
    case json::value_t::number_float:
      // A parsed value no longer has the number's source text, so the handler gets an empty one.
      return events.number_float(value.get<json::number_float_t>(), {});
    case json::value_t::binary: {
      json::binary_t bytes = value.get_binary();
      return events.binary(bytes);
    }
    case json::value_t::null:
    case json::value_t::discarded:
    default:
      return events.null();
  }
}

}  // namespace kest
