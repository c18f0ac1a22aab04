// domain add and domain remove: set or clear an app's custom domain. The DNS instructions are
// printed only once the service has accepted the domain.
#include <string>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "cli/command_table.h"
#include "commands/actions.h"
#include "config/config.h"
#include "console/color.h"
#include "core/context.h"
#include "core/settings.h"
#include "project/get_app.h"

namespace kest {
namespace {

// PUT the app with the given custom_domain (a text, or null to remove it); the call's error
// is printed and nothing returned on failure.
bool putCustomDomain(Context& ctx, const ContainerApp& app, const nlohmann::json& domain) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return false;
  Client client = NewClient(*config, ctx.http);
  auto reply = client.Put("/container-apps/" + app.ID, nlohmann::json{{"custom_domain", domain}});
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return false;
  }
  return true;
}

std::string dnsInstructions(const std::string& domain, const ContainerApp& app) {
  std::string out = "\n  Cấu hình DNS:\n";
  out += "    A Record:  " + domain + " → " + std::string(settings::IngressIP) + "\n";
  out += "    Hoặc CNAME: " + domain + " → " + app.Slug + "." + std::string(settings::AppDomain) + "\n";
  out += "    SSL tự động cấp sau 1-5 phút\n";
  return out;
}

}  // namespace

void runDomainAdd(Context& ctx, Session&, const Words& words) {
  // The shell passes its words without the command line's argument rule: without a word
  // there is no domain, so refuse the way the parser would.
  if (words.empty()) {
    printLine(ctx, Color::Red, "✕ " + ArgRule::between(1, 2).check(0));
    return;
  }
  const std::string& domain = words.front();
  auto app = getApp(ctx, Words(words.begin() + 1, words.end()));
  if (!app) return;
  // Sent exactly as typed: the service judges its form.
  if (!putCustomDomain(ctx, *app, domain)) return;
  printLine(ctx, Color::Green, "✓ Domain " + domain + " đã thêm (SSL đang tự động cấp)");
  ctx.print(dnsInstructions(domain, *app));
}

void runDomainRemove(Context& ctx, Session&, const Words& words) {
  auto app = getApp(ctx, words);
  if (!app) return;
  if (!putCustomDomain(ctx, *app, nullptr)) return;
  printLine(ctx, Color::Green, "✓ Domain reset về " + app->Slug + "." + std::string(settings::AppDomain));
}

}  // namespace kest
