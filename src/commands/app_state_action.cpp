/*
 * Carries one state change through: find the app, print progress, post the action, then print
 * either the JSON document or a green line.
 */
#include "commands/app_state_action.h"

#include <string>

#include "api/client.h"
#include "api/records.h"
#include "commands/app_document.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {

Outcome actionCmd(Context& ctx, const Words& words, std::string_view progressText,
                  std::string_view actionWord) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;

  ctx.print(std::string(progressText) + " " + app.name + "...\n");
  auto reply = target->client.post(appPath(app.id) + "/" + std::string(actionWord));
  if (!reply) {
    return reportError(ctx, reply.error());
  }
  if (ctx.jsonOutput) return printAppAfterChange(ctx, target->client, app.id, *reply);
  std::string word(actionWord);
  // Only an ASCII lowercase first letter is raised: 's' is 115, and 115 - 97 + 65 = 83 is 'S', so
  // "start" prints as "Start". The empty check must come before word[0] is read.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  printLine(ctx, Color::Green, "✓ " + word + ": " + app.name);
  return Outcome::Ok;
}

}  // namespace kest
