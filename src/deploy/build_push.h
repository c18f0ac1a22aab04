// The image build and push that deploy and push share: build for the service's platform, tag
// for the registry, log in, push. Docker's own output goes to the terminal; the steps print
// nothing else and say whether they worked.
#pragma once
#include <string>

#include "deploy/image_tag.h"

namespace kest {

struct Context;

// Every build is tagged latest beside its own tag.
inline constexpr const char* kLatestTag = "latest";

// docker build --platform linux/amd64 -t kest-app-<name>:<build tag> -t kest-app-<name>:latest
// --label key=value... . in the working directory; true when it ran and exited 0.
bool buildImage(Context& ctx, const std::string& name, const ImageBuild& build);

// Tags the built image as <registry>/<name>:<tag> and <registry>/<name>:latest, logs docker in
// to the registry and pushes both (one docker push each, the build's tag first); true when both
// ran and exited 0 (a failed tag or login shows up as a failed push).
bool pushImage(Context& ctx, const std::string& registry, const std::string& name, const std::string& tag);

}  // namespace kest
