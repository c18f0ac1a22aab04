#include "api/records.h"

#include "api/decode.h"
#include "api/url.h"
#include "console/sanitize.h"

namespace kest {
namespace {

// An app's texts are only shown, or used as its id and name: they are made safe to print here,
// once, for every command that shows them.
std::string text(decode::Reader& read, const nlohmann::json& value, std::string_view key) {
  return sanitizeText(read.text(value, key));
}

ContainerApp readApp(decode::Reader& read, const nlohmann::json& value) {
  ContainerApp app;
  app.raw = value;
  app.id = text(read, value, "id");
  app.name = text(read, value, "name");
  app.slug = text(read, value, "slug");
  app.state = text(read, value, "state");
  app.image = text(read, value, "image");
  app.imageTag = text(read, value, "image_tag");
  app.port = read.integer(value, "port");
  app.replicas = read.integer(value, "replicas");
  app.externalUrl = text(read, value, "external_url");
  if (const nlohmann::json* plan = read.object(value, "plan")) {
    AppPlan p;
    p.name = text(read, *plan, "name");
    p.cpu = read.integer(*plan, "cpu");
    p.memory = read.integer(*plan, "memory");
    app.plan = p;
  }
  app.createdAt = text(read, value, "created_at");
  return app;
}

}  // namespace

Result<ContainerApp> decodeContainerApp(const nlohmann::json& value) {
  decode::Reader read;
  ContainerApp app = readApp(read, value);
  return read.result(std::move(app));
}

Result<std::vector<ContainerApp>> decodeContainerApps(const nlohmann::json& value) {
  std::vector<ContainerApp> apps;
  if (!value.is_array()) return apps;
  decode::Reader read;
  for (const auto& item : value) {
    // An entry that is no object carries no app; keeping it would hand commands an app
    // without an id.
    if (!item.is_object()) continue;
    apps.push_back(readApp(read, item));
  }
  return read.result(std::move(apps));
}

Result<ContainerApp> decodeContainerApp(const APIResponse& reply) {
  auto data = reply.decodeData(DataShape::Object);
  if (!data) return data.error();
  return decodeContainerApp(*data);
}

Result<std::vector<ContainerApp>> decodeContainerApps(const APIResponse& reply) {
  auto data = reply.decodeData(DataShape::List);
  if (!data) return data.error();
  return decodeContainerApps(*data);
}

std::string appPath(std::string_view appId) { return "/container-apps/" + url::pathSegment(appId); }

}  // namespace kest
