// Records the service returns, decoded leniently from reply data.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "core/result.h"

namespace kest {

struct AppPlan {
  std::string name;
  long long cpu = 0;     // millicores
  long long memory = 0;  // megabytes
};

struct ContainerApp {
  std::string id;
  std::string name;
  std::string slug;
  std::string state;
  std::string image;
  std::string imageTag;
  long long port = 0;
  long long replicas = 0;
  std::string externalUrl;
  std::optional<AppPlan> plan;
  std::string createdAt;
  // The record as the service sent it, every member kept and nothing sanitised: what
  // --output json prints (the texts above are made safe for the terminal).
  nlohmann::json raw;
};

// The texts come sanitised for the terminal (console/sanitize.h). A member of the wrong type
// is an "invalid response: …" error naming it (decode::Reader); entries of a list that are no
// object are passed over, anything but a list is an empty list.
Result<ContainerApp> decodeContainerApp(const nlohmann::json& value);
Result<std::vector<ContainerApp>> decodeContainerApps(const nlohmann::json& value);

// The app, or the apps, a reply carries as its data; "invalid response: …" when the data is
// not an object (a list), so an unreadable reply never reads as no app.
Result<ContainerApp> decodeContainerApp(const APIResponse& reply);
Result<std::vector<ContainerApp>> decodeContainerApps(const APIResponse& reply);

// The request path of one app, "/container-apps/<id>", the id escaped as one path segment.
std::string appPath(std::string_view appId);

}  // namespace kest
