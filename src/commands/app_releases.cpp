/*
 * Derives the repository from the app's image and the configured registry host, then lists that
 * repository's images with the client's token as password.
 */
#include "commands/app_releases.h"

#include <string>

#include "console/failure_line.h"
#include "console/report_error.h"
#include "core/context.h"
#include "deploy/docker.h"

namespace kest {

Reported<std::optional<std::vector<RegistryImage>>> appReleases(Context& ctx, const AppTarget& target) {
  auto registry = registryHost(ctx.env);
  if (!registry) {
    printFailure(ctx, "  " + registry.error().message);
    return Outcome::Failed;
  }
  const std::string repository = registryRepository(target.app.image, *registry);
  // The empty optional is a success value, so callers can tell an image outside this registry from
  // a failed read.
  if (repository.empty()) return std::optional<std::vector<RegistryImage>>();
  auto images = listRegistryImages(ctx.http ? ctx.http : defaultTransport(), *registry, repository,
                                   RegistryLogin{"kest", target.client.token});
  if (!images) return reportError(ctx, images.error());
  return std::optional<std::vector<RegistryImage>>(std::move(*images));
}

}  // namespace kest
