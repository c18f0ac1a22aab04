#include "project/get_app.h"

#include <limits>

#include "api/client.h"
#include "commands/logged_in_client.h"
#include "commands/report_error.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "project/kest_yml.h"

namespace kest {

Result<std::vector<ContainerApp>> listApps(Client& client, const std::string* search) {
  Query query;
  if (search != nullptr) query["search"] = *search;
  auto reply = client.get("/container-apps", search != nullptr ? &query : nullptr);
  if (!reply) return reply.error();
  return decodeContainerApps(*reply);
}

namespace {

// A leading decimal integer (optional sign) of the trimmed answer; nothing when there is none
// or it does not fit.
std::optional<long long> leadingChoice(const std::string& answer) {
  std::string text = trimSpace(answer);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (std::numeric_limits<long long>::max() - (text[i] - '0')) / 10) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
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

// The app the search found under exactly this id, else exactly this name.
const ContainerApp* exactMatch(const std::vector<ContainerApp>& apps, const std::string& word) {
  for (const ContainerApp& app : apps) {
    if (app.id == word) return &app;
  }
  for (const ContainerApp& app : apps) {
    if (app.name == word) return &app;
  }
  return nullptr;
}

// How many of the search's names a refusal offers instead.
constexpr size_t kMaxSuggestedNames = 5;

// The app a typed word names. Only an exact id or name is enough for a change; a read may
// also take the one app the search found. Anything else is refused, with the names that
// did match, so a near miss ("web" for "web2") is never acted on.
Reported<ContainerApp> findNamedApp(Context& ctx, Client& client, const std::string& word, AppAccess access) {
  auto apps = listApps(client, &word);
  if (!apps) return reportError(ctx, apps.error());
  if (const ContainerApp* exact = exactMatch(*apps, word)) return *exact;
  if (access == AppAccess::Read && apps->size() == 1) return apps->front();

  printLine(ctx, Color::Red, "✕ Không tìm thấy app: " + word);
  if (!apps->empty()) {
    std::string names;
    for (size_t i = 0; i < apps->size() && i < kMaxSuggestedNames; ++i) {
      names += (i == 0 ? "" : ", ") + (*apps)[i].name;
    }
    printLine(ctx, Color::Grey, "  Có thể bạn muốn: " + names);
  }
  return Outcome::Failed;
}

// The app of the words, of .kest.yml, or of the user's choice.
Reported<ContainerApp> findApp(Context& ctx, Client& client, const std::vector<std::string>& words,
                               AppAccess access) {
  if (!words.empty()) return findNamedApp(ctx, client, words.front(), access);

  // The project file's name, when the service knows it; otherwise fall through quietly.
  if (std::string name = detectAppName(ctx); !name.empty()) {
    auto apps = listApps(client, &name);
    if (apps && !apps->empty()) {
      const ContainerApp* exact = exactMatch(*apps, name);
      return exact != nullptr ? *exact : apps->front();
    }
  }

  auto all = listApps(client, nullptr);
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

Reported<AppTarget> getApp(Context& ctx, const std::vector<std::string>& words, AppAccess access) {
  auto client = loggedInClient(ctx);
  if (!client) return client.outcome();
  auto app = findApp(ctx, *client, words, access);
  if (!app) return app.outcome();
  return AppTarget{std::move(*app), std::move(*client)};
}

}  // namespace kest
