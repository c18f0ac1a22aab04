// domain add and domain remove: set or clear an app's custom domain. The DNS instructions are
// printed only once the service has accepted the domain.
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/domains.h"
#include "api/records.h"
#include "commands/app_document.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/report_error.h"
#include "core/context.h"
#include "core/settings.h"
#include "project/get_app.h"

namespace kest {
namespace {

// The domain, then the app.
const ArgRule kAddWords = ArgRule::between(1, 2);

// PUT the app with the given custom_domain (a text, or null to remove it); the call's error
// is printed on failure. With --output json the document (the app after the change) is printed
// here, and the caller prints nothing more.
Outcome putCustomDomain(Context& ctx, AppTarget& target, const nlohmann::json& domain) {
  auto changed = setCustomDomain(target.client, target.app.id, domain);
  if (!changed) return reportError(ctx, changed.error());
  if (ctx.jsonOutput) return printAppAfterChange(ctx, target.client, target.app.id, *changed);
  return Outcome::Ok;
}

std::string dnsInstructions(const std::string& domain, const ContainerApp& app) {
  std::string out = "\n  Cấu hình DNS:\n";
  out += "    A Record:  " + domain + " → " + std::string(settings::kIngressIP) + "\n";
  out += "    Hoặc CNAME: " + domain + " → " + app.slug + "." + std::string(settings::kAppDomain) + "\n";
  out += "    SSL tự động cấp sau 1-5 phút\n";
  return out;
}

Outcome runDomainAdd(Context& ctx, Session&, const Words& words) {
  const std::string& domain = words.front();
  auto target = getApp(ctx, Words(words.begin() + 1, words.end()), AppAccess::Change);
  if (!target) return target.outcome();
  // Sent exactly as typed: the service judges its form.
  if (Outcome put = putCustomDomain(ctx, *target, domain); put != Outcome::Ok || ctx.jsonOutput) return put;
  printLine(ctx, Color::Green, "✓ Domain " + domain + " đã thêm (SSL đang tự động cấp)");
  ctx.print(dnsInstructions(domain, target->app));
  return Outcome::Ok;
}

Outcome runDomainRemove(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Change);
  if (!target) return target.outcome();
  if (Outcome put = putCustomDomain(ctx, *target, nullptr); put != Outcome::Ok || ctx.jsonOutput) return put;
  printLine(ctx, Color::Green,
            "✓ Domain reset về " + target->app.slug + "." + std::string(settings::kAppDomain));
  return Outcome::Ok;
}

}  // namespace

CommandDefinition domainCommand() {
  return {
      .use = "domain",
      .shortHelp = "Quản lý domain",
      .children =
          {
              {
                  .use = "add [domain] [app]",
                  .shortHelp = "Thêm custom domain",
                  .rule = kAddWords,
                  .action = runDomainAdd,
              },
              {
                  .use = "remove [app]",
                  .shortHelp = "Xóa custom domain (về ." + std::string(settings::kAppDomain) + ")",
                  .rule = ArgRule::atMost(1),
                  .action = runDomainRemove,
              },
          },
  };
}

}  // namespace kest
