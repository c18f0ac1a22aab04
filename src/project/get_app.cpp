#include "project/get_app.h"

#include <optional>
#include <ranges>

#include "api/apps.h"
#include "api/client.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "project/kest_yml.h"
#include "project/logged_in_client.h"
#include "util/join.h"
#include "util/parse_int.h"

namespace kest {

namespace {

// A leading decimal integer (optional sign) of the trimmed answer; nothing when there is none
// or it does not fit.
std::optional<long long> leadingChoice(const std::string& answer) {
  return parseLeadingInt<long long>(trimSpaceView(answer));
}

// No answer, or one that names no listed app, is the user's cancel.
Reported<ContainerApp> askForApp(Context& ctx, const std::vector<ContainerApp>& apps) {
  ctx.print("Chọn app:\n");
  for (size_t i = 0; i < apps.size(); ++i) {
    ctx.print("  " + std::to_string(i + 1) + ". " + apps[i].name + " (" + apps[i].state + ")\n");
  }
  ctx.print("Số: ");
  auto line = ctx.term.readLine();
  if (!line) return Outcome::Declined;
  auto choice = leadingChoice(line->text);
  if (!choice || *choice < 1 || static_cast<unsigned long long>(*choice) > apps.size()) {
    return Outcome::Declined;
  }
  return apps[static_cast<size_t>(*choice - 1)];
}

// The app the search found under exactly this id, else exactly this name. A record without an
// id names no app a call could reach.
const ContainerApp* exactMatch(const std::vector<ContainerApp>& apps, const std::string& word) {
  for (const ContainerApp& app : apps) {
    if (!app.id.empty() && app.id == word) return &app;
  }
  for (const ContainerApp& app : apps) {
    if (!app.id.empty() && app.name == word) return &app;
  }
  return nullptr;
}

// How many of the search's names a refusal offers instead.
constexpr size_t kMaxSuggestedNames = 5;

// The app a typed word names. Only an exact id or name is enough for a change; a read may
// also take the one app the search found. Anything else is refused, with the names that
// did match, so a near miss ("web" for "web2") is never acted on.
Reported<ContainerApp> findNamedApp(Context& ctx, Client& client, const std::string& word, AppAccess access) {
  auto apps = searchApps(client, word);
  if (!apps) return reportError(ctx, apps.error());
  if (const ContainerApp* exact = exactMatch(*apps, word)) return *exact;
  if (access == AppAccess::Read && apps->size() == 1) return apps->front();

  printFailure(ctx, "Không tìm thấy app: " + word);
  if (!apps->empty()) {
    const std::string names =
        join(*apps | std::views::take(kMaxSuggestedNames) | std::views::transform(&ContainerApp::name), ", ");
    printLine(ctx, Color::Grey, "  Có thể bạn muốn: " + names);
  }
  return Outcome::Failed;
}

// What looking for the project file's app gave: the app, nothing (the service has no such
// app), or the error of a call that failed.
struct ProjectLookup {
  std::optional<ContainerApp> app;
  std::optional<Error> error;
};

// The app of .kest.yml's app_id, read by its id. Gone when the service answers 404 or with the
// record of another app.
ProjectLookup projectAppById(Client& client, const std::string& id) {
  auto app = fetchApp(client, id);
  if (!app) {
    if (app.error().kind == ErrorKind::NotFound) return {};
    return {std::nullopt, app.error()};
  }
  if (app->id.empty()) app->id = id;  // the record of the app asked for, whether or not it repeats its id
  if (app->id != id) return {};
  return {std::move(*app), std::nullopt};
}

// The app whose name is .kest.yml's name, through the search: the exact name only, or for a
// read also the search's single result.
ProjectLookup projectAppByName(Client& client, const std::string& name, AppAccess access) {
  auto apps = searchApps(client, name);
  if (!apps) return {std::nullopt, apps.error()};
  for (const ContainerApp& app : *apps) {
    if (!app.id.empty() && app.name == name) return {app, std::nullopt};
  }
  if (access == AppAccess::Read && apps->size() == 1) return {apps->front(), std::nullopt};
  return {};
}

// Whether a failed call ends the resolution: a change never goes on to guess, and an exchange
// stopped with Ctrl-C ends it for a read too. Otherwise a read goes on to the account's apps,
// where a failing service shows itself again.
bool endsResolution(const Error& error, AppAccess access) {
  return access == AppAccess::Change || error.kind == ErrorKind::Interrupted;
}

// The app .kest.yml names: by its app_id, else by its name.
ProjectLookup projectApp(Client& client, const KestYml& yml, AppAccess access) {
  if (!yml.appId.empty()) {
    ProjectLookup byId = projectAppById(client, yml.appId);
    if (byId.app || (byId.error && endsResolution(*byId.error, access))) return byId;
  }
  if (!yml.name.empty()) return projectAppByName(client, yml.name, access);
  return {};
}

// Why a change found no app without a word: the project file names none the service has.
void refuseUnnamedChange(Context& ctx, const std::optional<KestYml>& yml) {
  std::string why;
  if (!yml) {
    why = "thư mục này chưa có .kest.yml";
  } else if (yml->name.empty() && yml->appId.empty()) {
    why = ".kest.yml không ghi tên app";
  } else {
    // The file's words are outside text.
    why = sanitizeText(yml->name.empty() ? yml->appId : yml->name) + " (.kest.yml)";
  }
  printFailure(ctx, "Không tìm thấy app: " + why + ". Ghi tên app sau lệnh.");
}

// The app of the words, of .kest.yml (its app_id, else its name), or, for a read only, of the
// account: its only app or the user's choice. A change never takes an app it was not told.
Reported<ContainerApp> findApp(Context& ctx, Client& client, const std::vector<std::string>& words,
                               AppAccess access) {
  if (!words.empty()) return findNamedApp(ctx, client, words.front(), access);

  const std::optional<KestYml> yml = loadKestYml(ctx);
  if (yml) {
    ProjectLookup found = projectApp(client, *yml, access);
    if (found.app) return std::move(*found.app);
    if (found.error && endsResolution(*found.error, access)) return reportError(ctx, *found.error);
  }
  if (access == AppAccess::Change) {
    refuseUnnamedChange(ctx, yml);
    return Outcome::Failed;
  }

  auto all = listApps(client);
  if (!all) return reportError(ctx, all.error());
  std::vector<ContainerApp> apps = std::move(*all);
  if (apps.empty()) {
    printLine(ctx, Color::Red, "Chưa có app nào");
    return Outcome::Failed;
  }
  if (apps.size() == 1) return apps.front();
  return askForApp(ctx, apps);
}

}  // namespace

Result<std::optional<ContainerApp>> findExactApp(Client& client, const std::string& word) {
  auto apps = searchApps(client, word);
  if (!apps) return apps.error();
  if (const ContainerApp* exact = exactMatch(*apps, word)) return std::optional<ContainerApp>(*exact);
  return std::optional<ContainerApp>();
}

Result<std::optional<ContainerApp>> findAppById(Client& client, const std::string& id) {
  ProjectLookup found = projectAppById(client, id);
  if (found.error) return *found.error;
  return std::move(found.app);
}

Reported<AppTarget> getApp(Context& ctx, const std::vector<std::string>& words, AppAccess access) {
  auto client = loggedInClient(ctx);
  if (!client) return client.outcome();
  auto app = findApp(ctx, *client, words, access);
  if (!app) return app.outcome();
  return AppTarget{std::move(*app), std::move(*client)};
}

}  // namespace kest
