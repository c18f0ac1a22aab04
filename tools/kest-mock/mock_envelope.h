// The service's reply envelope {status, message, data, meta?} and its error replies.
#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "mock_request.h"

namespace kest::mock {

using Json = nlohmann::json;

// Serialised compactly; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string dumpJson(const Json& value);

MockReply success(const Json& data, const std::string& message = "OK", int status = 200);
// A list with pagination meta (one page holding everything).
MockReply successList(const Json& items);
MockReply failure(int status, const std::string& message);
// 422 with the message and, under "errors", the field it concerns.
MockReply invalid(const std::string& field, const std::string& message);

// The request body as a JSON object; an empty body reads as {}. None when it is not an object.
std::optional<Json> parseObjectBody(const std::string& body);

}  // namespace kest::mock
