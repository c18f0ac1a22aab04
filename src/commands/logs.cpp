// logs: the last lines of an app's container logs.
#include <string>

#include "api/client.h"
#include "api/decode.h"
#include "commands/commands.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "console/document.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/session.h"
#include "project/get_app.h"

namespace kest {
namespace {

const Flag<int> linesFlag{"lines", 'n', "Số dòng log", 100};

// The log text cut at its line feeds, each line as the service sent it; a final line feed ends
// the last line rather than starting an empty one.
nlohmann::json logLines(const std::string& logs) {
  nlohmann::json lines = nlohmann::json::array();
  std::size_t start = 0;
  while (start < logs.size()) {
    std::size_t end = logs.find('\n', start);
    if (end == std::string::npos) end = logs.size();
    lines.push_back(logs.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Outcome runLogs(Context& ctx, Session& session, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  const std::string path =
      "/container-apps/" + target->app.id + "/logs?lines=" + std::to_string(session.flags.get(linesFlag));
  auto reply = target->client.get(path);
  if (!reply) {
    return reportError(ctx, reply.error());
  }
  auto data = reply->decodeData(DataShape::Object);
  if (!data) {
    return reportError(ctx, data.error());
  }
  const std::string logs = decode::text(*data, "logs");
  if (ctx.jsonOutput) {
    printDocument(ctx,
                  nlohmann::json{{"app", decode::text(target->app.raw, "name")}, {"lines", logLines(logs)}});
    return Outcome::Ok;
  }
  // No logs yet is an answer, not a failure.
  if (logs.empty()) {
    printPlain(ctx, "Chưa có logs");
    return Outcome::Ok;
  }
  ctx.print(sanitizeLog(logs, ctx.color) + "\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition logsCommand() {
  return {
      .use = "logs [app]",
      .shortHelp = "Xem logs container",
      .rule = ArgRule::atMost(1),
      .flags = {&linesFlag},
      .action = runLogs,
  };
}

}  // namespace kest
