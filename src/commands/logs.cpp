// logs: the last lines of an app's container logs.
#include <string>

#include "api/client.h"
#include "api/decode.h"
#include "commands/commands.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/session.h"
#include "project/get_app.h"

namespace kest {
namespace {

const Flag<int> linesFlag{"lines", 'n', "Số dòng log", 100};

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
  if (logs.empty()) {
    printPlain(ctx, "Chưa có logs");
    return Outcome::Failed;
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
