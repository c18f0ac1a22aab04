#include "api/app_logs.h"

#include "api/records.h"
#include "console/text.h"
#include "util/json_decode.h"

namespace kest {

Result<std::string> fetchAppLogs(Client& client, const std::string& appId, int lines) {
  const Query query{{"lines", std::to_string(lines)}};
  auto reply = client.get(appPath(appId) + "/logs", &query);
  if (!reply) return reply.error();
  auto data = reply->takeData(DataShape::Object);
  if (!data) return data.error();
  decode::Reader read;
  std::string logs = read.text(*data, "logs");
  return read.result(std::move(logs));
}

std::vector<std::string> splitLogLines(std::string_view logs) {
  const std::vector<std::string_view> lines = splitLines(logs);
  // The views point into logs; copying them into strings lets the result outlive that text.
  return {lines.begin(), lines.end()};
}

}  // namespace kest
