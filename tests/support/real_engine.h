// The real container engine and registry that scripts/test starts (scripts/engine) for the
// tests that build and run images: where they are, docker run against them, and the stand-in
// base images scripts/base-images makes.
//
//   std::string whyNot;
//   auto engine = realEngine({"node:20-alpine"}, whyNot);
//   if (!engine) GTEST_SKIP() << whyNot;
//   RunResult built = engine->docker({"build", "-t", "x", dir});
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run_binary.h"
#include "test_files.h"

namespace kest::testing {

class RealEngine {
 public:
  RealEngine(std::string dockerHost, std::string registryHost);

  const std::string& dockerHost() const { return dockerHost_; }
  const std::string& registryHost() const { return registryHost_; }

  // The docker client against this engine: its DOCKER_HOST, a scratch HOME and DOCKER_CONFIG of
  // its own (never the user's credentials), output captured.
  RunResult docker(const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;
  // The environment docker() gives the client, for a program that runs docker itself.
  EnvMap environment() const;

 private:
  std::string dockerHost_;
  std::string registryHost_;
  std::unique_ptr<TempDir> scratch_;  // held by pointer, so the engine can be moved
};

// The engine named by KEST_TEST_DOCKER_HOST and KEST_TEST_REGISTRY_HOST, when both are set, it
// answers and holds every image of `images`; else nothing, with the reason in `whyNot` (for
// GTEST_SKIP, so a run without the engine says why the test did not run).
std::optional<RealEngine> realEngine(const std::vector<std::string>& images, std::string& whyNot);

// The built tool run in `cwd` as a user runs it (HOME `home`), its docker and registry this
// engine's (DOCKER_HOST, a DOCKER_CONFIG of the engine's own, KEST_REGISTRY_HOST).
RunResult runToolOn(const RealEngine& engine, std::vector<std::string> args, const std::string& home,
                    const std::string& cwd, const std::string& input = "");

// Removes the images the tool's builds of `app` left in the engine: its local build and every
// version pushed to the registry.
void removeAppImages(const RealEngine& engine, const std::string& app);

// A container this test started, removed (with its anonymous volumes) when the object goes away.
class ContainerGuard {
 public:
  ContainerGuard(const RealEngine& engine, std::string id) : engine_(engine), id_(std::move(id)) {}
  ~ContainerGuard();
  ContainerGuard(const ContainerGuard&) = delete;
  ContainerGuard& operator=(const ContainerGuard&) = delete;
  const std::string& id() const { return id_; }

 private:
  const RealEngine& engine_;
  std::string id_;
};

// An image tag this test made, removed when the object goes away.
class ImageGuard {
 public:
  ImageGuard(const RealEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}
  ~ImageGuard();
  ImageGuard(const ImageGuard&) = delete;
  ImageGuard& operator=(const ImageGuard&) = delete;
  const std::string& name() const { return name_; }

 private:
  const RealEngine& engine_;
  std::string name_;
};

// The loopback port docker published for the container's `containerPort` (docker port), or
// nothing.
std::optional<int> publishedPort(const RealEngine& engine, const std::string& container, int containerPort);

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// GET http://127.0.0.1:<port><path>, tried every 100 ms until something answers or `within` has
// passed (a server in a container needs a moment to listen); nothing when nothing answered.
std::optional<HttpAnswer> getWhenAnswering(int port, const std::string& path,
                                           std::chrono::milliseconds within);

}  // namespace kest::testing
