// An app's container logs as the service gives them: the last N lines of text. Read by `logs`,
// the chat's /logs and the deploy monitor when a deploy fails.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "core/result.h"

namespace kest {

// GET /container-apps/<id>/logs?lines=N: the reply's `logs` text, raw (sanitise before printing);
// the call's error, or "invalid response: …" when the data is no object or `logs` no text.
Result<std::string> fetchAppLogs(Client& client, const std::string& appId, int lines);

// The log text cut at its line feeds, each line as the service sent it; a final line feed ends
// the last line rather than starting an empty one.
std::vector<std::string> splitLogLines(std::string_view logs);

}  // namespace kest
