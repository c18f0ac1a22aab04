#include "api/ai.h"

#include <utility>

#include "api/reply_data.h"
#include "api/url.h"
#include "util/json_decode.h"

namespace kest {

Result<AIAnalysis> analyzeProject(Client& client, std::string body) {
  auto data = dataOf(client.postRaw("/container-apps/ai-analyze", std::move(body)), DataShape::Object);
  if (!data) return data.error();
  AIAnalysis analysis;
  analysis.dockerfile = decode::text(*data, "dockerfile");
  analysis.port = decode::integer(*data, "port");
  analysis.model = decode::text(*data, "model");
  return analysis;
}

Result<std::string> aiChatURL(std::string_view apiEndpoint) {
  return url::normalized(std::string(apiEndpoint) + "/container-apps/ai-chat");
}

}  // namespace kest
