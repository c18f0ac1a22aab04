#include "deploy/build_push.h"

#include "core/context.h"
#include "deploy/docker.h"

namespace kest {
namespace {

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

}  // namespace

bool buildImage(Context& ctx, const std::string& name, const ImageBuild& build) {
  std::vector<std::string> args = {"build",
                                   "--platform",
                                   "linux/amd64",
                                   "-t",
                                   localImageName(name, build.tag),
                                   "-t",
                                   localImageName(name, kLatestTag)};
  for (const auto& [key, value] : build.labels) {
    args.push_back("--label");
    args.push_back(key + "=" + value);
  }
  args.push_back(".");
  return succeeded(runDocker(ctx, std::move(args), watchedOutput(ctx)));
}

bool pushImage(Context& ctx, const std::string& registry, const std::string& name, const std::string& tag) {
  const std::string remote = registryReference(registry, name, tag);
  const std::string latest = registryReference(registry, name, kLatestTag);
  runDocker(ctx, {"tag", localImageName(name, tag), remote}, ProcessSpec::Output::Discard);
  runDocker(ctx, {"tag", localImageName(name, tag), latest}, ProcessSpec::Output::Discard);
  loginRegistry(ctx, registry);
  // The build's own tag first: latest only ever names an image the registry already holds.
  return succeeded(runDocker(ctx, {"push", remote}, watchedOutput(ctx))) &&
         succeeded(runDocker(ctx, {"push", latest}, watchedOutput(ctx)));
}

}  // namespace kest
