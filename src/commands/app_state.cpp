// start, stop and restart: ask the service to change an app's running state. The success line
// only says the service took the request; nothing waits for the new state.
#include <string>
#include <string_view>

#include "api/apps.h"
#include "commands/app_document.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/report_error.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

// "<progress> <name>...", the request, then "✓ Start: <name>" (Stop, Restart). With --output
// json the document is the app after the request.
Outcome changeState(Context& ctx, const Words& words, std::string_view progress, AppAction action) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;

  ctx.print(std::string(progress) + " " + app.name + "...\n");
  auto changed = changeAppState(target->client, app.id, action);
  if (!changed) return reportError(ctx, changed.error());
  if (ctx.jsonOutput) return printAppAfterChange(ctx, target->client, app.id, *changed);
  std::string word(actionWord(action));
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  printLine(ctx, Color::Green, "✓ " + word + ": " + app.name);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition startCommand() {
  return {
      .use = "start [app]",
      .shortHelp = "Khởi động app",
      .rule = ArgRule::atMost(1),
      .action =
          [](Context& ctx, Session&, const Words& words) {
            return changeState(ctx, words, "Đang khởi động...", AppAction::Start);
          },
  };
}

CommandDefinition stopCommand() {
  return {
      .use = "stop [app]",
      .shortHelp = "Dừng app",
      .rule = ArgRule::atMost(1),
      .action = [](Context& ctx, Session&,
                   const Words& words) { return changeState(ctx, words, "Đang dừng...", AppAction::Stop); },
  };
}

CommandDefinition restartCommand() {
  return {
      .use = "restart [app]",
      .shortHelp = "Restart app",
      .rule = ArgRule::atMost(1),
      .action =
          [](Context& ctx, Session&, const Words& words) {
            return changeState(ctx, words, "Đang restart...", AppAction::Restart);
          },
  };
}

}  // namespace kest
