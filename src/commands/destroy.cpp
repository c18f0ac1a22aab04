// destroy: delete an app once its name has been typed back.
#include <string>

#include "api/client.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

void runDestroy(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return;
  const ContainerApp& app = target->app;

  ctx.print("Xóa app '" + app.name + "'? Gõ tên app để xác nhận: ");
  std::string answer;
  if (auto line = ctx.term.readLine()) {
    auto fields = splitFields(line->text);
    if (!fields.empty()) answer = fields.front();
  }
  if (answer != app.name) {
    printLine(ctx, Color::Yellow, "Hủy bỏ");
    return;
  }

  auto reply = target->client.remove("/container-apps/" + app.id);
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  printLine(ctx, Color::Green, "✓ Đã xóa " + app.name);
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
