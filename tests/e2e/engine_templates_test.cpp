// The Dockerfile templates built and run for real: the tool detects a small project and writes
// its Dockerfile and .dockerignore as deploy does, the real engine (scripts/engine) builds the
// image on the stand-in bases (scripts/base-images), and the container, published on loopback at
// the port the tool reads from that Dockerfile, answers a GET. Skipped, with the reason, when
// scripts/test started no engine or the bases are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/dockerfile.h"
#include "detect/dockerignore.h"
#include "real_engine.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::ContainerGuard;
using testing::ImageGuard;
using testing::RealEngine;
using testing::RunResult;
using testing::TempDir;

struct ProjectFile {
  std::string path;
  std::string content;
};

struct TemplateCase {
  std::string name;
  std::string type;  // what detection must call the project
  std::vector<ProjectFile> files;
  std::string expectedBody;  // in the answer to GET /
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

// A plain Node server that listens where most do: PORT, else 3000. With npm's lockfile, so
// the template's `npm ci` runs.
const TemplateCase kNodeServer = {
    "node",
    "Node.js",
    {{"package.json", R"({"name":"hello-node","version":"1.0.0","scripts":{"start":"node server.js"}})"},
     {"package-lock.json", R"({"name":"hello-node","version":"1.0.0","lockfileVersion":3,"requires":true,)"
                           R"("packages":{"":{"name":"hello-node","version":"1.0.0"}}})"},
     {"server.js",
      "require('http').createServer((req, res) => res.end('node says hello on ' + process.env.PORT))\n"
      "  .listen(process.env.PORT || 3000);\n"}},
    "node says hello on "};

// A Vite-style app (the Vite template) whose build script writes only dist/, without a lockfile.
const TemplateCase kViteApp = {
    "vite",
    "Vite",
    {{"package.json", R"({"name":"hello-vite","private":true,"scripts":{"build":"node build.mjs"}})"},
     {"vite.config.js", "export default {};\n"},
     {"index.html", "<h1>vite page</h1>\n"},
     {"build.mjs",
      "import fs from 'node:fs';\n"
      "fs.mkdirSync('dist', {recursive: true});\n"
      "fs.writeFileSync('dist/index.html', fs.readFileSync('index.html', 'utf8').replace('page', 'page, "
      "built'));\n"}},
    "<h1>vite page, built</h1>"};

// An Angular-style app (angular.json, the static-site template) whose build script writes only
// dist/<project>/ (no build/).
const TemplateCase kAngularApp = {
    "angular",
    "Angular",
    {{"package.json", R"({"name":"hello-angular","private":true,"scripts":{"build":"node build.mjs"}})"},
     {"angular.json",
      R"({"projects":{"hello":{"architect":{"build":{"builder":"@angular-devkit/build-angular:browser",)"
      R"("options":{"outputPath":"dist/hello"}}}}}})"},
     {"build.mjs",
      "import fs from 'node:fs';\n"
      "fs.mkdirSync('dist/hello', {recursive: true});\n"
      "fs.writeFileSync('dist/hello/index.html', '<h1>angular page, built</h1>');\n"}},
    "<h1>angular page, built</h1>"};

class TemplateOnEngine : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateOnEngine, BuildsRunsAndAnswersOnTheExposedPort) {
  const TemplateCase& c = GetParam();
  std::string whyNot;
  std::optional<RealEngine> engine = testing::realEngine({"node:20-alpine", "nginx:alpine"}, whyNot);
  if (!engine) GTEST_SKIP() << whyNot;

  TempDir project;
  for (const ProjectFile& file : c.files) project.write(file.path, file.content);
  // What deploy does in a directory without a Dockerfile.
  std::optional<Project> detected = detectProject(project.path());
  ASSERT_TRUE(detected.has_value());
  ASSERT_EQ(detected->type, c.type);
  ASSERT_TRUE(generateDockerfile(*detected, project.path()).ok());
  ASSERT_TRUE(writeDockerignore(*detected, project.path()).ok());
  const std::string dockerfile = testing::readFile(project.file("Dockerfile"));
  // The port the app is created with once the Dockerfile is there, as the tool reads it.
  std::optional<Project> again = detectProject(project.path());
  ASSERT_TRUE(again.has_value());
  const int port = again->port;

  ImageGuard image(*engine, "kest-e2e/template-" + c.name + ":" + std::to_string(::getpid()));
  RunResult built = engine->docker({"build", "--platform", "linux/amd64", "-t", image.name(), project.path()},
                                   std::chrono::seconds(180));
  ASSERT_EQ(built.exitCode, 0) << dockerfile << "\n" << built.out << built.err;

  RunResult ran = engine->docker({"run", "-d", "-p", "127.0.0.1::" + std::to_string(port), image.name()});
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  ContainerGuard container(*engine, ran.out.substr(0, ran.out.find('\n')));
  std::optional<int> published = testing::publishedPort(*engine, container.id(), port);
  ASSERT_TRUE(published.has_value());

  auto answer = testing::getWhenAnswering(*published, "/", std::chrono::seconds(10));
  ASSERT_TRUE(answer.has_value()) << "nothing answers on port " << port << "\n"
                                  << dockerfile << "\n"
                                  << engine->docker({"logs", container.id()}).out;
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find(c.expectedBody), std::string::npos) << answer->body;
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateOnEngine, ::testing::Values(kNodeServer, kViteApp, kAngularApp),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kest
