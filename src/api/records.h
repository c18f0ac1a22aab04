// Records the service returns, decoded leniently from reply data.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kest {

struct AppPlan {
  std::string Name;
  long long CPU = 0;     // millicores
  long long Memory = 0;  // megabytes
};

struct ContainerApp {
  std::string ID;
  std::string Name;
  std::string Slug;
  std::string State;
  std::string Image;
  std::string ImageTag;
  long long Port = 0;
  long long Replicas = 0;
  std::string ExternalURL;
  std::optional<AppPlan> Plan;
  std::string CreatedAt;
};

ContainerApp decodeContainerApp(const nlohmann::json& value);
// A value that is not a list reads as an empty list.
std::vector<ContainerApp> decodeContainerApps(const nlohmann::json& value);

}  // namespace kest
