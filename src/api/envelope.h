// The reply envelope ({"status", "message", "data", "meta", "errors"}) read from a body in one
// parse: the members the client keeps are built as they are read, the data either kept as one
// value or handed to a DataReader event by event.
#pragma once
#include <string_view>

#include "api/client.h"

namespace kest {

struct ParsedBody {
  // The body is a JSON object: an envelope, whatever members it has.
  bool isEnvelope = false;
  // Its members. For a body that is no envelope only data (the whole body as JSON) or
  // unreadable (no JSON) is set.
  APIResponse response;
};

// Parses `body` once. Nesting deeper than decode::kMaxNesting stops the parse (the body is no
// JSON); bytes that are not UTF-8 read as U+FFFD. With a reader, the data's events go to it
// and response.data stays null.
ParsedBody readEnvelope(std::string_view body, DataReader* reader = nullptr);

}  // namespace kest
