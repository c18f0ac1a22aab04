#include "api/apps.h"

#include <string>
#include <utility>

#include "api/reply_data.h"
#include "api/url.h"
#include "core/settings.h"

namespace kest {
namespace {

using nlohmann::json;

constexpr std::string_view kApps = "/container-apps";

std::string appSubpath(std::string_view appId, std::string_view what) {
  return appPath(appId) + "/" + std::string(what);
}

// The list a GET of the apps gives, decoded as it is read.
Result<AppPage> readAppList(Client& client, const Query* query, AppRaw raw) {
  AppListReader reader(raw);
  auto reply = client.get(std::string(kApps), query, reader);
  if (!reply) return reply.error();
  if (reply->unreadable) return Error{"invalid response: " + *reply->unreadable};
  auto apps = reader.take();
  if (!apps) return apps.error();
  return AppPage{std::move(*apps), reply->meta ? reply->meta->lastPage : 1};
}

}  // namespace

Result<AppPage> listAppsPage(Client& client, long long page, AppRaw raw) {
  const Query query{{"page", std::to_string(page)}};
  return readAppList(client, page > 1 ? &query : nullptr, raw);
}

Result<std::vector<ContainerApp>> listApps(Client& client, AppRaw raw) {
  auto page = readAppList(client, nullptr, raw);
  if (!page) return page.error();
  return std::move(page->apps);
}

Result<std::vector<ContainerApp>> searchApps(Client& client, std::string_view search) {
  const Query query{{"search", std::string(search)}};
  auto page = readAppList(client, &query, AppRaw::Keep);
  if (!page) return page.error();
  return std::move(page->apps);
}

Result<ContainerApp> fetchApp(Client& client, std::string_view appId) {
  auto data = fetchAppRecord(client, appId, DataShape::Object);
  if (!data) return data.error();
  return decodeContainerApp(*data);
}

Result<json> fetchAppRecord(Client& client, std::string_view appId, DataShape shape) {
  return dataOf(client.get(appPath(appId)), shape);
}

Result<json> pollAppRecord(Client& client, std::string_view appId) {
  auto reply = client.get(appPath(appId));
  if (!reply) return reply.error();
  auto data = reply->takeData(DataShape::Object);
  return data ? std::move(*data) : json::object();
}

Result<ContainerApp> createApp(Client& client, const NewApp& app) {
  json body = {
      {"name", app.name},     {"plan_id", app.planId},     {"billing_cycle", "hourly"}, {"image", app.image},
      {"image_tag", app.tag}, {"source_type", "registry"}, {"port", app.port},
  };
  if (!app.env.empty()) body["env_vars"] = app.env;
  auto data = dataOf(client.post(std::string(kApps), body), DataShape::Object);
  if (!data) return data.error();
  return decodeContainerApp(*data);
}

Result<AppChange> redeployApp(Client& client, std::string_view appId, const std::optional<ImageRef>& image) {
  std::optional<json> body;
  if (image) body = json{{"image", image->image}, {"image_tag", image->tag}};
  return changeOf(client.post(appSubpath(appId, "deploy"), body));
}

Result<AppChange> setEnvVars(Client& client, std::string_view appId, const json& vars) {
  return changeOf(client.put(appSubpath(appId, "env-vars"), json{{"env_vars", vars}}));
}

Result<AppChange> scaleApp(Client& client, std::string_view appId, int replicas) {
  return changeOf(client.post(appSubpath(appId, "scale"), json{{"replicas", replicas}}));
}

Result<AppChange> changePlan(Client& client, std::string_view appId, const std::string& planId) {
  return changeOf(client.put(appPath(appId), json{{"container_app_plan_id", planId}}));
}

std::string_view actionWord(AppAction action) {
  switch (action) {
    case AppAction::Start:
      return "start";
    case AppAction::Stop:
      return "stop";
    case AppAction::Restart:
      return "restart";
  }
  return "";
}

Result<AppChange> changeAppState(Client& client, std::string_view appId, AppAction action) {
  return changeOf(client.post(appSubpath(appId, actionWord(action))));
}

Status destroyApp(Client& client, std::string_view appId) {
  auto reply = client.remove(appPath(appId));
  if (!reply) return reply.error();
  return Status::success();
}

Result<json> fetchMetrics(Client& client, std::string_view appId) {
  return dataOf(client.get(appSubpath(appId, "metrics")), DataShape::Object);
}

std::string dashboardAppURL(std::string_view appId) {
  return std::string(settings::kDashboardURL) + "/apps/" + url::pathSegment(appId);
}

Result<json> openTerminalSession(Client& client, std::string_view appId) {
  return dataOf(client.post(appSubpath(appId, "terminal")), DataShape::Object);
}

}  // namespace kest
