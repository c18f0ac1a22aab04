// The service's app endpoints, one function per call: typed arguments in, decoded records out.
// Every id is escaped as one path segment (appPath), every query value form-encoded by the
// client. No request path is written anywhere else.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/records.h"
#include "core/result.h"

namespace kest {

// One page of the account's apps, and how many pages the service says there are.
struct AppPage {
  std::vector<ContainerApp> apps;
  long long lastPage = 1;  // 1 when the reply has no meta
};

// GET /container-apps: page 1 as a plain GET, a later page with ?page=N. The records are
// decoded as the reply is read; AppRaw::Drop keeps none of them as JSON.
Result<AppPage> listAppsPage(Client& client, long long page, AppRaw raw);
// The account's apps as one GET /container-apps gives them (its first page).
Result<std::vector<ContainerApp>> listApps(Client& client, AppRaw raw = AppRaw::Keep);
// GET /container-apps?search=<text>: the apps the service matches (parts of names included).
Result<std::vector<ContainerApp>> searchApps(Client& client, std::string_view search);

// GET /container-apps/<id>: the app; "invalid response: …" when the data is no object.
Result<ContainerApp> fetchApp(Client& client, std::string_view appId);
// The same record as the service sent it, its data read as `shape` asks.
Result<nlohmann::json> fetchAppRecord(Client& client, std::string_view appId, DataShape shape);
// The record as a deploy's wait looks at it: the call's error, else the record; an empty
// object when the data cannot be read or is no object (a state not known yet).
Result<nlohmann::json> pollAppRecord(Client& client, std::string_view appId);

// What POST /container-apps creates an app from.
struct NewApp {
  std::string name;
  std::string planId;
  std::string image;
  std::string tag;
  int port = 0;
  std::map<std::string, std::string> env;  // sent only when not empty
};
// POST /container-apps: the app created.
Result<ContainerApp> createApp(Client& client, const NewApp& app);

// The reply of a call that changed an app: its data as sent, which is often the app's record
// (app_document.h tells); null when the body was no JSON, which does not undo the change.
struct AppChange {
  nlohmann::json data;
};

// An image to run, as POST /container-apps/<id>/deploy names it.
struct ImageRef {
  std::string image;
  std::string tag;
};
// POST /container-apps/<id>/deploy: the app redeployed with `image`, or with the image it has.
Result<AppChange> redeployApp(Client& client, std::string_view appId, const std::optional<ImageRef>& image);
// PUT /container-apps/<id>/env-vars: the whole set of variables, which replaces the app's.
Result<AppChange> setEnvVars(Client& client, std::string_view appId, const nlohmann::json& vars);
// POST /container-apps/<id>/scale.
Result<AppChange> scaleApp(Client& client, std::string_view appId, int replicas);
// PUT /container-apps/<id> with container_app_plan_id.
Result<AppChange> changePlan(Client& client, std::string_view appId, const std::string& planId);

enum class AppAction { Start, Stop, Restart };
// "start", "stop", "restart": the action's word in its path.
std::string_view actionWord(AppAction action);
// POST /container-apps/<id>/start (stop, restart).
Result<AppChange> changeAppState(Client& client, std::string_view appId, AppAction action);

// DELETE /container-apps/<id>.
Status destroyApp(Client& client, std::string_view appId);

// GET /container-apps/<id>/metrics: the data, an object, as sent (status decodes what it shows).
Result<nlohmann::json> fetchMetrics(Client& client, std::string_view appId);
// POST /container-apps/<id>/terminal: the session the service opened, an object as sent.
Result<nlohmann::json> openTerminalSession(Client& client, std::string_view appId);

// The dashboard's page of the app: <dashboard>/apps/<id>, the id one escaped segment.
std::string dashboardAppURL(std::string_view appId);

}  // namespace kest
