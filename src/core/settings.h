// Built-in endpoint settings of the service, fixed at build time (CMake cache options).
#pragma once
#include <string_view>

#include "core/settings_values.h"

namespace kest::settings {
inline constexpr std::string_view kDefaultAPIEndpoint = KEST_DEFAULT_API_ENDPOINT;
inline constexpr std::string_view kDashboardURL = KEST_DASHBOARD_URL;
inline constexpr std::string_view kRegistryHost = KEST_REGISTRY_HOST;
inline constexpr std::string_view kAppDomain = KEST_APP_DOMAIN;
inline constexpr std::string_view kIngressIP = KEST_INGRESS_IP;
inline constexpr std::string_view kDownloadBaseURL = KEST_DOWNLOAD_BASE_URL;
inline constexpr std::string_view kMicrosoftRegistryHost = KEST_MICROSOFT_REGISTRY_HOST;

// The dashboard's host name without its scheme, for the messages that show the host alone.
constexpr std::string_view dashboardHost() {
  std::string_view url = kDashboardURL;
  if (auto pos = url.find("://"); pos != std::string_view::npos) url.remove_prefix(pos + 3);
  return url;
}
}  // namespace kest::settings
