/*
 * Puts together a release's address from the platform's file name and a base taken from the
 * environment or the settings.
 */
#include "update/release_name.h"

#include "core/context.h"
#include "core/settings.h"

namespace kest {

std::optional<std::string> releaseFileName(std::string_view os, std::string_view arch) {
  if (os == "linux" && (arch == "amd64" || arch == "arm64")) {
    return "kest-container-" + std::string(os) + "-" + std::string(arch);
  }
  return std::nullopt;
}

std::string downloadBaseURL(const Environment& env) {
  std::string base = env.get("KEST_DOWNLOAD_BASE_URL");
  if (base.empty()) base = std::string(settings::kDownloadBaseURL);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string releaseURL(std::string_view base, std::string_view file) {
  // Brings its own slash, so a base that kept one at its end would give "//cli/".
  return std::string(base) + "/cli/" + std::string(file);
}

}  // namespace kest
