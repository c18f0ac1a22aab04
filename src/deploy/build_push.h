// The image build and push that deploy and push share: build for the service's platform, tag
// for the registry, log in, push. Docker's own output goes to the terminal; the steps print
// nothing else and say whether they worked.
#pragma once
#include <string>

namespace kest {

struct Context;

// docker build --platform linux/amd64 -t kest-app-<name>:<tag> . in the working directory;
// true when it ran and exited 0.
bool buildImage(Context& ctx, const std::string& name, const std::string& tag);

// Tags the built image as <registry>/<name>:<tag>, logs docker in to the registry and pushes
// it; true when the push ran and exited 0 (a failed tag or login shows up as a failed push).
bool pushImage(Context& ctx, const std::string& registry, const std::string& name, const std::string& tag);

}  // namespace kest
