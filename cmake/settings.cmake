# Built-in endpoints of the service. Cache options so a distributor can build for another service.
set(KEST_DEFAULT_API_ENDPOINT "https://api.kest.cloud/api" CACHE STRING "kDefaultAPIEndpoint: base URL of the REST API")
set(KEST_DASHBOARD_URL "https://kest.cloud" CACHE STRING "kDashboardURL: base of the web dashboard")
set(KEST_REGISTRY_HOST "registry.kest.cloud" CACHE STRING "kRegistryHost: container registry host")
set(KEST_APP_DOMAIN "kest.app" CACHE STRING "kAppDomain: domain under which apps are served")
set(KEST_INGRESS_IP "203.0.113.10" CACHE STRING "kIngressIP: address a custom domain's A record points to")
set(KEST_DOWNLOAD_BASE_URL "https://get.kest.cloud" CACHE STRING "kDownloadBaseURL: base of the release download site")
set(KEST_MICROSOFT_REGISTRY_HOST "mcr.microsoft.com" CACHE STRING "kMicrosoftRegistryHost: registry of .NET images")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/core/settings_values.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/core/settings_values.h @ONLY)
