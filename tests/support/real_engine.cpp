#include "real_engine.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kest::testing {
namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

RealEngine::RealEngine(std::string dockerHost, std::string registryHost)
    : dockerHost_(std::move(dockerHost)),
      registryHost_(std::move(registryHost)),
      scratch_(std::make_unique<TempDir>()) {
  std::filesystem::create_directories(scratch_->file("docker-config"));
}

EnvMap RealEngine::environment() const {
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
          {"HOME", scratch_->path()},
          {"LANG", "C.UTF-8"},
          {"DOCKER_HOST", dockerHost_},
          {"DOCKER_CONFIG", scratch_->file("docker-config")}};
}

RunResult RealEngine::docker(const std::vector<std::string>& args, std::chrono::milliseconds timeout) const {
  RunOptions options;
  options.program = "docker";
  options.args = args;
  options.env = environment();
  options.timeout = timeout;
  return runProgram(options);
}

std::optional<RealEngine> realEngine(const std::vector<std::string>& images, std::string& whyNot) {
  const std::string dockerHost = environmentValue("KEST_TEST_DOCKER_HOST");
  const std::string registryHost = environmentValue("KEST_TEST_REGISTRY_HOST");
  if (dockerHost.empty() || registryHost.empty()) {
    whyNot =
        "no container engine: KEST_TEST_DOCKER_HOST and KEST_TEST_REGISTRY_HOST are not set "
        "(scripts/test sets them when scripts/engine start succeeds)";
    return std::nullopt;
  }
  std::optional<RealEngine> engine(std::in_place, dockerHost, registryHost);
  RunResult version =
      engine->docker({"version", "--format", "{{.Server.Version}}"}, std::chrono::seconds(20));
  if (version.exitCode != 0) {
    whyNot = "the engine at " + dockerHost + " does not answer: " + firstLine(version.err);
    return std::nullopt;
  }
  for (const std::string& image : images) {
    if (engine->docker({"image", "inspect", "--format", "{{.Id}}", image}).exitCode != 0) {
      whyNot = "the base image " + image + " is missing on the engine (scripts/base-images makes it)";
      return std::nullopt;
    }
  }
  return engine;
}

ContainerGuard::~ContainerGuard() {
  if (!id_.empty()) engine_.docker({"rm", "-f", "-v", id_}, std::chrono::seconds(60));
}

ImageGuard::~ImageGuard() {
  if (!name_.empty()) engine_.docker({"rmi", "-f", name_}, std::chrono::seconds(60));
}

std::optional<int> publishedPort(const RealEngine& engine, const std::string& container, int containerPort) {
  RunResult port = engine.docker({"port", container, std::to_string(containerPort) + "/tcp"});
  if (port.exitCode != 0) return std::nullopt;
  // "127.0.0.1:32768" (one line per address).
  const std::string line = firstLine(port.out);
  const std::size_t colon = line.rfind(':');
  if (colon == std::string::npos || line.substr(0, colon) != "127.0.0.1") return std::nullopt;
  try {
    return std::stoi(line.substr(colon + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<HttpAnswer> getWhenAnswering(int port, const std::string& path,
                                           std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(1));
  client.set_read_timeout(std::chrono::seconds(5));
  while (true) {
    if (auto answer = client.Get(path)) return HttpAnswer{answer->status, answer->body};
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

RunResult runToolOn(const RealEngine& engine, std::vector<std::string> args, const std::string& home,
                    const std::string& cwd, const std::string& input) {
  RunOptions options;
  options.args = std::move(args);
  options.env = baseEnvironment(home);
  for (const auto& [name, value] : engine.environment())
    if (name == "DOCKER_HOST" || name == "DOCKER_CONFIG") options.env[name] = value;
  options.env["KEST_REGISTRY_HOST"] = engine.registryHost();
  options.stdinText = input;
  options.cwd = cwd;
  options.timeout = std::chrono::seconds(120);
  return runProgram(options);
}

void removeAppImages(const RealEngine& engine, const std::string& app) {
  for (const std::string& reference : {"kest-app-" + app, engine.registryHost() + "/" + app}) {
    auto ids = engine.docker({"images", "-q", "--filter", "reference=" + reference});
    std::vector<std::string> args = {"image", "rm", "-f"};
    for (std::size_t start = 0, end; (end = ids.out.find('\n', start)) != std::string::npos; start = end + 1)
      args.push_back(ids.out.substr(start, end - start));
    if (args.size() > 3) engine.docker(args);
  }
}

}  // namespace kest::testing
