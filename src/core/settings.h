// Built-in endpoint settings of the service, fixed at build time (CMake cache options).
#pragma once
#include <string_view>

#include "core/settings_values.h"

namespace kest::settings {
inline constexpr std::string_view DefaultAPIEndpoint = KEST_DEFAULT_API_ENDPOINT;
inline constexpr std::string_view DashboardURL = KEST_DASHBOARD_URL;
inline constexpr std::string_view RegistryHost = KEST_REGISTRY_HOST;
inline constexpr std::string_view AppDomain = KEST_APP_DOMAIN;
inline constexpr std::string_view IngressIP = KEST_INGRESS_IP;
inline constexpr std::string_view DownloadBaseURL = KEST_DOWNLOAD_BASE_URL;
inline constexpr std::string_view MicrosoftRegistryHost = KEST_MICROSOFT_REGISTRY_HOST;

// The dashboard's host name without its scheme, for the messages that show the host alone.
constexpr std::string_view dashboardHost() {
  std::string_view url = DashboardURL;
  if (auto pos = url.find("://"); pos != std::string_view::npos) url.remove_prefix(pos + 3);
  return url;
}
}  // namespace kest::settings
