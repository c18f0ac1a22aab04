/*
 * Decides what a directory holds by testing marker files from the most telling to the most
 * general, and returns the stack's type, base image, tag and port. Node and Python projects are
 * passed on to their own rule sets, and the other stacks are settled here. The type texts are also
 * the keys of the template table in dockerfile.cpp, so a changed spelling must be changed there
 * too.
 */
#include "detect/detect.h"

#include <string_view>

#include "core/settings.h"
#include "detect/dockerfile_port.h"
#include "detect/file_probes.h"
#include "detect/marker_files.h"
#include "detect/node_rules.h"
#include "detect/python_rules.h"

namespace kest {
namespace {

Project project(std::string type, std::string image, std::string tag, int port) {
  return Project{std::move(type), std::move(image), std::move(tag), port, {}};
}

}  // namespace

std::optional<Project> detectProject(const std::string& dir) {
  MarkerFiles files(dir);

  // A Dockerfile outranks every other marker. When it exists but its text cannot be had, the
  // default port stands in for the exposed one.
  if (files.exists("Dockerfile")) {
    const std::optional<std::string>& text = files.text("Dockerfile");
    return project("Dockerfile", "local-build", "latest", text ? exposedPort(*text) : kDefaultDockerfilePort);
  }
  if (files.existsAny({"docker-compose.yml", "docker-compose.yaml", "compose.yml"})) {
    Project compose = project("Docker Compose", "local-build", "latest", 8080);
    compose.hints.push_back("Phát hiện docker-compose. Auto tạo Dockerfile từ service chính.");
    return compose;
  }
  if (files.exists("package.json")) return detectNodeProject(files);
  if (files.existsAny({"requirements.txt", "pyproject.toml", "Pipfile", "setup.py"}))
    return detectPythonProject(files);
  if (files.exists("go.mod")) return project("Go", "golang", "1.24-alpine", 8080);
  if (files.exists("Cargo.toml")) return project("Rust", "rust", "alpine", 8080);
  if (files.existsAny({"pom.xml", "build.gradle", "build.gradle.kts"})) {
    // With both pom.xml and a Gradle file present, Gradle wins.
    const bool gradle = files.existsAny({"build.gradle", "build.gradle.kts"});
    return project(gradle ? "Java (Gradle)" : "Java (Maven)", "openjdk", "21-slim", 8080);
  }
  if (files.exists("composer.json")) {
    // Laravel and WordPress projects can carry composer.json too, so their own markers are tested
    // before plain PHP is assumed.
    if (files.exists("artisan")) return project("Laravel", "php", "8.3-fpm-alpine", 8000);
    if (files.existsAny({"wp-config.php", "wp-content"}))
      return project("WordPress", "wordpress", "latest", 80);
    return project("PHP", "php", "8.3-apache", 80);
  }
  if (files.exists("Gemfile"))
    return project(files.exists("config.ru") ? "Ruby (Rack)" : "Ruby", "ruby", "3.3-slim", 3000);
  if (hasFileWithExt(dir, {".csproj", ".sln"}))
    return project(".NET", std::string(settings::kMicrosoftRegistryHost) + "/dotnet/sdk", "8.0", 5000);
  if (files.exists("mix.exs")) return project("Elixir", "elixir", "1.16-alpine", 4000);
  // Comes last because projects of other stacks often hold an index.html; a Vite app, for one, was
  // already caught by its package.json.
  if (files.existsAny({"index.html", "public/index.html", "dist/index.html", "build/index.html"}))
    return project("Static (Nginx)", "nginx", "alpine", 80);
  return std::nullopt;
}

}  // namespace kest
