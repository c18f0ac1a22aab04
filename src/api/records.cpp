#include "api/records.h"

#include "api/decode.h"
#include "console/sanitize.h"

namespace kest {
namespace {

// An app's texts are only shown, or used as its id and name: they are made safe to print here,
// once, for every command that shows them.
std::string text(const nlohmann::json& value, std::string_view key) {
  return sanitizeText(decode::text(value, key));
}

}  // namespace

ContainerApp decodeContainerApp(const nlohmann::json& value) {
  using decode::integer;
  using decode::json;
  using decode::member;
  ContainerApp app;
  app.raw = value;
  app.id = text(value, "id");
  app.name = text(value, "name");
  app.slug = text(value, "slug");
  app.state = text(value, "state");
  app.image = text(value, "image");
  app.imageTag = text(value, "image_tag");
  app.port = integer(value, "port");
  app.replicas = integer(value, "replicas");
  app.externalUrl = text(value, "external_url");
  if (const json* plan = member(value, "plan"); plan != nullptr && plan->is_object()) {
    AppPlan p;
    p.name = text(*plan, "name");
    p.cpu = integer(*plan, "cpu");
    p.memory = integer(*plan, "memory");
    app.plan = p;
  }
  app.createdAt = text(value, "created_at");
  return app;
}

std::vector<ContainerApp> decodeContainerApps(const nlohmann::json& value) {
  std::vector<ContainerApp> apps;
  if (!value.is_array()) return apps;
  for (const auto& item : value) {
    // An entry that is no object carries no app; keeping it would hand commands an app
    // without an id.
    if (!item.is_object()) continue;
    apps.push_back(decodeContainerApp(item));
  }
  return apps;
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

}  // namespace kest
