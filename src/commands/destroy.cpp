// destroy: delete an app once its name has been typed back (or --yes says so beforehand).
#include <string>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/report_error.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"
#include "project/get_app.h"
#include "util/json_decode.h"

namespace kest {
namespace {

const Flag<bool> yesFlag{"yes", 'y', "Xóa không cần gõ lại tên app"};

// The typed confirmation: the first word of the answer must be the app's name. A script without
// an answer to give is told how to confirm on the command line.
Outcome confirmByName(Context& ctx, const ContainerApp& app) {
  ctx.print("Xóa app '" + app.name + "'? Gõ tên app để xác nhận: ");
  auto line = ctx.term.readLine();
  if (!line) {
    ctx.print("\n");
    printLine(ctx, Color::Yellow,
              "  ⚠ Không có dữ liệu nhập. Dùng: kest-container destroy " + app.name + " --yes");
    return Outcome::Declined;
  }
  auto fields = splitFields(line->text);
  if (fields.empty() || fields.front() != app.name) {
    printLine(ctx, Color::Yellow, "Hủy bỏ");
    return Outcome::Declined;
  }
  return Outcome::Ok;
}

Outcome runDestroy(Context& ctx, Session& session, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;

  if (!session.flags.get(yesFlag)) {
    if (Outcome confirmed = confirmByName(ctx, app); confirmed != Outcome::Ok) return confirmed;
  }

  if (Status destroyed = destroyApp(target->client, app.id); !destroyed)
    return reportError(ctx, destroyed.error());
  if (ctx.jsonOutput) {
    printDocument(ctx,
                  nlohmann::json{{"deleted", decode::text(app.raw, "name")},
                                 {"id", app.raw.contains("id") ? app.raw["id"] : nlohmann::json(app.id)}});
    return Outcome::Ok;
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
      .flags = {&yesFlag},
      .action = runDestroy,
  };
}

}  // namespace kest
