// The build-and-push sequence shared by deploy and push: build for the service's platform,
// tag for the registry, log in, push.
#pragma once
#include <string>

namespace kest {

struct Context;

// The lines that differ between the two commands that run the sequence.
struct BuildPushTexts {
  std::string buildFailure;
  std::string pushingLine;
};

inline const BuildPushTexts DeployBuildTexts{"  ✕ Docker build thất bại",
                                             "  📤 Pushing to registry (chỉ gửi layers thay đổi)..."};
inline const BuildPushTexts PushBuildTexts{"  ✕ Build thất bại", "  📤 Pushing (chỉ layers thay đổi)..."};

// Builds the working directory as kest-app-<name>:<tag> and pushes it as
// <registry>/<name>:<tag>, with docker's own output on the terminal. False after printing
// the failure line when the build or the push fails.
bool buildAndPush(Context& ctx, const std::string& name, const std::string& tag, const BuildPushTexts& texts);

}  // namespace kest
