// Apps run for real on a container engine (kest-mock --engine … --registry …), through the
// docker CLI: a deploy pulls the image from the registry (or takes a local one) and runs it on
// a fixed loopback port, the app's state follows its container, logs and load are the
// container's, a terminal session is `docker exec` in it. Every container it makes carries the
// label kest-mock=<instance>; they, and the images it pulled, are removed on destroy and at
// exit.
//
// The CLI rather than the Engine API: a terminal session needs `docker exec -it` under a
// pseudo-terminal anyway, and the CLI already speaks the hijacked attach streams, the log
// stream's framing and the registry login; each call here is one argument list with a time
// limit.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mock_runtime.h"

namespace kest::mock {

struct EngineSettings {
  std::string docker;     // the docker CLI's full path
  std::string engine;     // "unix:///…/docker.sock": DOCKER_HOST of every docker command
  std::string registry;   // "HOST:PORT": images named under it are pulled from it
  std::string password;   // the registry password of the user "kest" (the demo token)
  std::string instance;   // every container is labelled kest-mock=<instance>
  std::string configDir;  // DOCKER_CONFIG of every docker command (the registry login lands there)
};

using EngineLog = std::function<void(const std::string& line)>;

// The engine's version when it answers (bounded); else why not.
Result<std::string> checkEngine(const EngineSettings& settings);

std::unique_ptr<AppRuntime> makeEngineRuntime(EngineSettings settings, EngineLog log);

// The pieces that build docker's arguments and read its output, for the tests.
namespace engine {

// Whether `image` is a repository under the registry "HOST:PORT".
bool namesRegistry(const std::string& image, const std::string& registry);

// A reference docker takes as an image and never as a flag: letters, digits and . _ - : / @,
// beginning with a letter or digit.
bool isImageReference(const std::string& reference);

// What a container is made from.
struct ContainerSpec {
  std::string image;  // "name:tag"
  int port = 0;       // the app's port: PORT in its environment and the published container port
  std::map<std::string, std::string> env;
  bool operator==(const ContainerSpec&) const = default;
};

// `docker run` arguments (without "docker") for the app's container `name`, published on
// 127.0.0.1:`hostPort`. Environment variables whose name docker cannot pass (empty, or with
// "=") are left out and named in `leftOut`.
std::vector<std::string> runArguments(const ContainerSpec& spec, const std::string& name, int hostPort,
                                      const std::string& instance, const std::string& appId,
                                      std::vector<std::string>* leftOut = nullptr);

// "2025-01-05T08:30:00.123456789Z" (docker's timestamps, UTC).
std::optional<TimePoint> parseTime(std::string_view text);

// `docker logs --timestamps` output: one line each, at its time. A line without a readable
// time takes the time of the line before it.
std::vector<LogLine> parseLogLines(std::string_view text);

struct ContainerLoad {
  double cpuPercent = 0;  // of one core
  double memoryMb = 0;
};
// A `docker stats --format '{{.CPUPerc}}|{{.MemUsage}}'` line: "12.5%|1.633MiB / 23.53GiB".
std::optional<ContainerLoad> parseStats(std::string_view line);

struct ContainerDeath {
  std::string id;
  int exitCode = 0;
  TimePoint at;
};
// A `docker events` line in the format "{{.ID}} {{index .Actor.Attributes "exitCode"}} {{.TimeNano}}".
std::optional<ContainerDeath> parseDeath(std::string_view line);

}  // namespace engine
}  // namespace kest::mock
