#include "api/app_logs.h"

#include "api/decode.h"

namespace kest {

Result<std::string> fetchAppLogs(Client& client, const std::string& appId, int lines) {
  auto reply = client.get("/container-apps/" + appId + "/logs?lines=" + std::to_string(lines));
  if (!reply) return reply.error();
  auto data = reply->decodeData(DataShape::Object);
  if (!data) return data.error();
  return decode::text(*data, "logs");
}

std::vector<std::string> splitLogLines(std::string_view logs) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < logs.size()) {
    std::size_t end = logs.find('\n', start);
    if (end == std::string_view::npos) end = logs.size();
    lines.emplace_back(logs.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace kest
