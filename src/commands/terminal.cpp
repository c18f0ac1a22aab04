// terminal (aliases shell, exec, ssh): where to open a shell into an app's container.
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/decode.h"
#include "commands/commands.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "console/document.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "core/settings.h"
#include "project/get_app.h"

namespace kest {
namespace {

Outcome runTerminal(Context& ctx, Session&, const Words& words) {
  // On a terminal the command is a conversation with the user; a script gets the address.
  if (ctx.jsonOutput && ctx.term.stdinIsTerminal() && ctx.documentOut != nullptr &&
      ctx.documentOut->stdoutIsTerminal())
    return refuseJsonOutput(ctx, "the terminal session");
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  auto reply = target->client.post("/container-apps/" + target->app.id + "/terminal");
  if (!reply) {
    return reportError(ctx, reply.error());
  }
  auto decoded = reply->decodeData(DataShape::Object);
  if (!decoded) {
    return reportError(ctx, decoded.error());
  }
  const nlohmann::json& data = *decoded;
  if (ctx.jsonOutput) {
    printDocument(ctx, data);
    return Outcome::Ok;
  }
  std::string out = "Terminal URL: " + sanitizeText(decode::text(data, "ws_url")) + "\n";
  out += "Pod: " + sanitizeText(decode::text(data, "pod")) + "\n";
  out += "\n";
  out += "Mở terminal trong browser hoặc dùng WebSocket client.\n";
  out += "Web: " + std::string(settings::DashboardURL) + "/apps/" + target->app.id + "?tab=terminal\n";
  ctx.print(out);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition terminalCommand() {
  return {
      .use = "terminal [app]",
      .aliases = {"shell", "exec", "ssh"},
      .shortHelp = "Mở shell vào container",
      .rule = ArgRule::atMost(1),
      .action = runTerminal,
  };
}

}  // namespace kest
