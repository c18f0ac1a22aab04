// open (alias browse): the app's address in the desktop's browser, through xdg-open.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/text.h"
#include "core/context.h"
#include "core/settings.h"
#include "project/get_app.h"
#include "util/json_decode.h"

namespace kest {
namespace {

std::string appAddress(const std::string& externalUrl, const std::string& slug) {
  if (!externalUrl.empty()) return externalUrl;
  return "https://" + slug + "." + std::string(settings::kAppDomain);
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
  const ContainerApp& app = target->app;
  // A script asks for the address (as the service sent it); no browser is started for it.
  if (ctx.jsonOutput) {
    printDocument(ctx, nlohmann::json{{"url", appAddress(decode::text(app.raw, "external_url"),
                                                         decode::text(app.raw, "slug"))}});
    return Outcome::Ok;
  }
  const std::string address = appAddress(app.externalUrl, app.slug);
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
