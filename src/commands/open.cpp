// open (alias browse): the app's address in the desktop's browser, through xdg-open.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "core/settings.h"
#include "project/get_app.h"

namespace kest {
namespace {

std::string appAddress(const ContainerApp& app) {
  if (!app.externalUrl.empty()) return app.externalUrl;
  return "https://" + app.slug + "." + std::string(settings::AppDomain);
}

// The address comes from the service; xdg-open would also open local files and hand other
// schemes to whatever program claims them, so only web addresses are passed on.
bool isWebAddress(std::string_view address) {
  const std::string lower = toLower(address.substr(0, 8));
  return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0;
}

Outcome runOpen(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  const std::string address = appAddress(target->app);
  ctx.print("  🌐 Mở: " + cyan(ctx, address) + "\n");
  // Not waited for: whether the browser then comes up is not observed.
  std::string why;
  if (!isWebAddress(address) || !ctx.procs.startDetached({"xdg-open", address}, &why)) {
    ctx.print("  Mở thủ công: " + address + "\n");
  }
  return Outcome::Ok;
}

}  // namespace

CommandDefinition openCommand() {
  return {
      .use = "open [app]",
      .aliases = {"browse"},
      .shortHelp = "Mở app trong trình duyệt",
      .rule = ArgRule::atMost(1),
      .action = runOpen,
  };
}

}  // namespace kest
