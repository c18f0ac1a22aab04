// apps (aliases ls, list): the account's apps, every page of them, as a table.
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/table.h"
#include "core/context.h"
#include "project/logged_in_client.h"
#include "util/utf8.h"

namespace kest {
namespace {

constexpr std::size_t kURLCellBytes = 35;

// Long URLs are cut at a byte count; a cut inside a multi-byte letter would leave a broken
// sequence on the terminal, so its stray bytes become U+FFFD (the replies are valid UTF-8, so
// only the cut can break one).
std::string urlCell(const std::string& url) {
  if (url.size() <= kURLCellBytes) return url;
  return sanitizeUtf8(std::string_view(url).substr(0, kURLCellBytes)) + "...";
}

TableRow appRow(const Context& ctx, const ContainerApp& app) {
  return {
      app.name,
      stateIcon(ctx, app.state) + " " + app.state,
      app.image + ":" + app.imageTag,
      app.plan ? app.plan->name : std::string(),
      urlCell(app.externalUrl),
  };
}

// The most pages read: a bound on the calls, should the service report pages without end.
constexpr long long kMaxPages = 50;

// Every page of the account's apps, in order: the first page as a plain GET, then ?page=2,
// 3, … while the last reply's meta says there are more. Any failed page fails the whole list
// (printed), so a short list is never shown as the whole. The records as sent are kept only
// for the JSON document.
Reported<std::vector<ContainerApp>> listAllApps(Context& ctx, Client& client) {
  const AppRaw raw = ctx.jsonOutput ? AppRaw::Keep : AppRaw::Drop;
  std::vector<ContainerApp> apps;
  long long lastPage = 1;
  for (long long page = 1; page <= lastPage && page <= kMaxPages; ++page) {
    auto listed = listAppsPage(client, page, raw);
    if (!listed) return reportError(ctx, listed.error());
    if (apps.empty()) {
      apps = std::move(listed->apps);
    } else {
      for (ContainerApp& app : listed->apps) apps.push_back(std::move(app));
    }
    lastPage = listed->lastPage;
  }
  if (lastPage > kMaxPages) {
    printLine(ctx, Color::Yellow,
              "⚠ Chỉ đọc " + std::to_string(kMaxPages) + " trang đầu trong " + std::to_string(lastPage) +
                  " trang danh sách app.");
  }
  return apps;
}

// How much of the table is printed at once: a write per row would cost a system call each.
constexpr std::size_t kPrintChunk = 64 * 1024;

// The table printed as its rows are rendered, a chunk at a time.
void printAppsTable(Context& ctx, const std::vector<ContainerApp>& apps) {
  std::string pending;
  streamLightTable(
      {"Tên", "Trạng thái", "Image", "Gói", "URL"}, apps.size(),
      [&](std::size_t i) { return appRow(ctx, apps[i]); },
      [&](std::string_view line) {
        pending += line;
        if (pending.size() >= kPrintChunk) {
          ctx.print(pending);
          pending.clear();
        }
      });
  ctx.print(pending);
}

Outcome runApps(Context& ctx, Session&, const Words&) {
  auto config = loadConfigOrReport(ctx);
  if (!config) return Outcome::Failed;
  // No login check: without a token the service's refusal is the message.
  Client client = makeClient(*config, ctx.http);
  auto listed = listAllApps(ctx, client);
  if (!listed) return listed.outcome();
  std::vector<ContainerApp>& apps = *listed;
  if (ctx.jsonOutput) {
    nlohmann::json document = nlohmann::json::array();
    for (ContainerApp& app : apps) document.push_back(std::move(app.raw));
    printDocument(ctx, document);
    return Outcome::Ok;
  }
  if (apps.empty()) {
    printPlain(ctx, "Chưa có app nào. Tạo mới: kest-container deploy");
    return Outcome::Ok;
  }
  printAppsTable(ctx, apps);
  return Outcome::Ok;
}

}  // namespace

CommandDefinition appsCommand() {
  return {
      .use = "apps",
      .aliases = {"ls", "list"},
      .shortHelp = "Danh sách container apps",
      .rule = ArgRule::any(),
      .action = runApps,
  };
}

}  // namespace kest
