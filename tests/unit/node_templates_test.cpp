// What the Node.js and static-site templates promise once filled in for a project: the server
// listens where the image exposes, npm's lockfile is honoured, and the web server gets the
// folder the project's build writes (read from its files) and nothing that may not exist.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/dockerfile.h"
#include "detect/dockerfile_port.h"
#include "run_binary.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::TempDir;

std::string rendered(const Project& project) {
  Result<std::string> text = renderDockerfile(project);
  EXPECT_TRUE(text) << project.type;
  return text ? *text : std::string();
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// Every template that runs a Node server: PORT tells the server where to listen, and it is the
// port the image exposes (which is the port the app is created with).
TEST(NodeTemplates, TheServerListensWhereTheImageExposes) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"Node.js", 3000}, {"Node.js", 4000},   {"Node.js", 8080}, {"Next.js", 3000},
      {"Nuxt.js", 3000}, {"SvelteKit", 3000}, {"Remix", 3000},   {"Astro", 3000},
  };
  for (const auto& [type, port] : cases) {
    SCOPED_TRACE(type + " " + std::to_string(port));
    const std::string text = rendered(Project{type, "node", "20-alpine", port, {}});
    EXPECT_EQ(exposedPort(text), port);
    EXPECT_EQ(linesStartingWith(text, "ENV PORT="),
              std::vector<std::string>{"ENV PORT=" + std::to_string(port)});
  }
}

// deploy creates the app on the detected port; after the Dockerfile is written, push and the
// next deploy read the port from its EXPOSE. Both must be the port the server listens on.
TEST(NodeTemplates, TheDetectedPortSurvivesTheWrittenDockerfile) {
  const std::vector<std::pair<std::string, int>> manifests = {
      {R"({"scripts":{"start":"node server.js"}})", 3000},
      {R"({"dependencies":{"express":"^4"},"scripts":{"start":"node app.js --port 4000"}})", 4000},
      {R"({"dependencies":{"fastify":"^4"},"scripts":{"start":"PORT=8080 node app.js"}})", 8080},
  };
  for (const auto& [manifest, port] : manifests) {
    SCOPED_TRACE(manifest);
    TempDir dir;
    dir.write("package.json", manifest);
    std::optional<Project> first = detectProject(dir.path());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->port, port);
    ASSERT_TRUE(generateDockerfile(*first, dir.path()).ok());
    std::optional<Project> again = detectProject(dir.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->type, "Dockerfile");
    EXPECT_EQ(again->port, port);
  }
}

// The install line of every template that runs npm, run by sh as the build runs it, with an npm
// that notes its arguments: `npm ci` exactly when npm's lockfile was copied in.
TEST(NodeTemplates, InstallWithNpmCiOnlyWhenTheLockfileIsThere) {
  TempDir bin;
  bin.write("npm", "#!/bin/sh\necho \"$*\" >>\"$NPM_CALLS\"\n", 0755);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"package.json", "package-lock.json"}, "ci\n"},
      {{"package.json"}, "install\n"},
      {{"package.json", "yarn.lock"}, "install\n"},
      {{"package.json", "pnpm-lock.yaml"}, "install\n"},
  };
  for (const std::string type : {"Node.js", "Next.js", "Nuxt.js", "SvelteKit", "Vite", "React (CRA)"}) {
    std::string install;  // the first RUN line that runs npm
    for (const std::string& run : linesStartingWith(rendered(Project{type, "", "", 3000, {}}), "RUN ")) {
      if (run.find("npm") != std::string::npos) {
        install = run.substr(4);
        break;
      }
    }
    ASSERT_FALSE(install.empty()) << type;
    for (const auto& [files, expected] : cases) {
      SCOPED_TRACE(type + " with " + files.back());
      TempDir app;
      for (const std::string& file : files) app.write(file, "{}");
      testing::RunOptions sh;
      sh.program = "/bin/sh";
      sh.args = {"-c", install};
      sh.cwd = app.path();
      sh.env = {{"PATH", bin.path() + ":/usr/bin:/bin"}, {"NPM_CALLS", app.file("npm-calls")}};
      testing::RunResult ran = testing::runProgram(sh);
      EXPECT_EQ(ran.exitCode, 0) << ran.err;
      EXPECT_EQ(testing::readFile(app.file("npm-calls")), expected);
    }
  }
}

struct SpaCase {
  std::string type;
  std::string buildOutput;  // as detection found it
  std::string copied;       // the folder the web server's image gets
};

// One COPY from the build stage, of the folder the build writes; a folder that is not plain (it
// came from the project's files) never reaches the Dockerfile, the stack's default does.
TEST(SpaTemplates, CopyOnlyTheFolderTheBuildWrites) {
  const std::vector<SpaCase> cases = {
      {"Vite", "", "dist"},
      {"Vite", "site", "site"},
      {"React (CRA)", "", "build"},
      {"React (CRA)", "out", "out"},
      {"Angular", "", "dist"},
      {"Angular", "dist/shop/browser", "dist/shop/browser"},
      {"Vite", "../../etc", "dist"},
      {"Vite", "/etc", "dist"},
      {"React (CRA)", "a b", "build"},
      {"React (CRA)", "out\nRUN rm -rf /", "build"},
      {"Angular", "dist/$HOME", "dist"},
      {"Angular", "dist//x", "dist"},
      {"Angular", "./dist", "dist"},
  };
  for (const SpaCase& c : cases) {
    SCOPED_TRACE(c.type + " [" + c.buildOutput + "]");
    Project project{c.type, "node", "20-alpine", 80, {}};
    project.buildOutput = c.buildOutput;
    const std::string text = rendered(project);
    EXPECT_EQ(linesStartingWith(text, "COPY --from=builder"),
              std::vector<std::string>{"COPY --from=builder /app/" + c.copied + " /usr/share/nginx/html"});
    EXPECT_EQ(text.find("{{"), std::string::npos);
    EXPECT_EQ(exposedPort(text), 80);
  }
}

struct OutputCase {
  std::string what;
  std::map<std::string, std::string> files;
  std::string type;
  std::string buildOutput;
};

// The folder detection reads from the project's own files, as each tool would.
TEST(SpaTemplates, DetectionReadsTheFolderTheBuildWrites) {
  const std::string cra = R"({"dependencies":{"react-scripts":"5.0.1"},"scripts":{"build":")";
  const std::string vite = R"({"devDependencies":{"vite":"^5"},"scripts":{"build":")";
  const std::vector<OutputCase> cases = {
      {"vite default", {{"package.json", vite + R"(vite build"}})"}}, "Vite", "dist"},
      {"vite --outDir",
       {{"package.json", vite + R"(tsc && vite build --outDir public-dist"}})"}},
       "Vite",
       "public-dist"},
      {"vite --outDir=", {{"package.json", vite + R"(vite build --outDir=./web/"}})"}}, "Vite", "web"},
      {"vite config outDir",
       {{"package.json", vite + R"(vite build"}})"},
        {"vite.config.ts",
         "export default defineConfig({\n  build: { outDir: 'site', sourcemap: true },\n})\n"}},
       "Vite",
       "site"},
      {"vite config quoted key",
       {{"package.json", R"({"scripts":{"build":"vite build"}})"},
        {"vite.config.js", "{ \"outDir\" : \"pub\" }"}},
       "Vite",
       "pub"},
      {"vite config outDir computed",
       {{"package.json", vite + R"(vite build"}})"}, {"vite.config.mjs", "build: { outDir: resolve(x) }"}},
       "Vite",
       "dist"},
      {"vite outDir outside",
       {{"package.json", vite + R"(vite build --outDir ../../srv"}})"}},
       "Vite",
       "dist"},
      {"vite outDir shell", {{"package.json", vite + R"(vite build --outDir $HOME/x"}})"}}, "Vite", "dist"},
      {"cra default", {{"package.json", cra + R"(react-scripts build"}})"}}, "React (CRA)", "build"},
      {"cra BUILD_PATH",
       {{"package.json", cra + R"(BUILD_PATH=out react-scripts build"}})"}},
       "React (CRA)",
       "out"},
      {"angular browser builder",
       {{"package.json", "{}"},
        {"angular.json",
         R"({"projects":{"shop":{"projectType":"application","architect":{"build":{)"
         R"("builder":"@angular-devkit/build-angular:browser","options":{"outputPath":"dist/shop"}}}}}})"}},
       "Angular",
       "dist/shop"},
      {"angular application builder",
       {{"package.json", "{}"},
        {"angular.json",
         R"({"projects":{"lib":{"projectType":"library"},"shop":{"projectType":"application","architect":)"
         R"({"build":{"builder":"@angular/build:application","options":{"outputPath":"dist/shop"}}}}}})"}},
       "Angular",
       "dist/shop/browser"},
      {"angular outputPath object",
       {{"package.json", "{}"},
        {"angular.json", R"({"defaultProject":"b","projects":{"a":{},"b":{"targets":{"build":{)"
                         R"("options":{"outputPath":{"base":"dist/b","browser":""}}}}}}})"}},
       "Angular",
       "dist/b"},
      {"angular without angular.json",
       {{"package.json", R"({"dependencies":{"@angular/core":"^17"}})"}},
       "Angular",
       "dist"},
      {"angular.json not JSON", {{"package.json", "{}"}, {"angular.json", "{projects"}}, "Angular", "dist"},
      {"not a SPA",
       {{"package.json", R"({"scripts":{"start":"node s.js","build":"vite build --outDir x"}})"}},
       "Node.js",
       ""},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    std::optional<Project> project = detectProject(dir.path());
    ASSERT_TRUE(project);
    EXPECT_EQ(project->type, c.type);
    EXPECT_EQ(project->buildOutput, c.buildOutput);
  }
}

}  // namespace
}  // namespace kest
