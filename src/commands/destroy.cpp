// destroy: delete an app once its name has been typed back.
#include <string>

#include "api/client.h"
#include "commands/commands.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

Outcome runDestroy(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;

  ctx.print("Xóa app '" + app.name + "'? Gõ tên app để xác nhận: ");
  std::string answer;
  if (auto line = ctx.term.readLine()) {
    auto fields = splitFields(line->text);
    if (!fields.empty()) answer = fields.front();
  }
  if (answer != app.name) {
    printLine(ctx, Color::Yellow, "Hủy bỏ");
    return Outcome::Declined;
  }

  auto reply = target->client.remove("/container-apps/" + app.id);
  if (!reply) {
    return reportError(ctx, reply.error());
  }
  printLine(ctx, Color::Green, "✓ Đã xóa " + app.name);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition destroyCommand() {
  return {
      .use = "destroy [app-name-or-id]",
      .shortHelp = "Xóa app",
      .rule = ArgRule::atMost(1),
      .action = runDestroy,
  };
}

}  // namespace kest
