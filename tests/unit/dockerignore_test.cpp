// The .dockerignore written beside a generated Dockerfile: what it leaves out for each stack,
// that it never leaves out what the template's COPY lines read, and that an existing one is
// never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/deploy_support.h"
#include "detect/dockerfile.h"
#include "detect/dockerignore.h"
#include "detect/embedded_templates.h"
#include "detect/ignore_rules.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A small project of each stack: the files its build needs, and local leftovers that the
// stack's template installs or builds again (and so are left out).
struct Fixture {
  // Reaches templateNameFor, dockerignoreFor and renderDockerfile through projectOf. It must be a
  // spelling that templateNameFor resolves, or EveryTemplateHasAFixture stops at its ASSERT.
  std::string type;
  // Relative to the project directory. A path here is checked only when a COPY source reaches it:
  // COPY . brings in the whole list, a named source just the paths its pattern matches.
  Paths needed;
  // Must be excluded whatever the template copies, so these are checked even where no COPY line
  // would have read them.
  Paths leftOut;
};

// Built on the first call and shared by the tests, which only read it. Some rows hold near misses
// that pin an entry to its stack: dist/index.html is left out for Vite, while dist/app.js must
// stay for React (CRA); server.key goes for Node.js, while keys/public.txt stays. A new embedded
// template needs a row whose type resolves to it.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = {
      {"Next.js",
       {"package.json", "package-lock.json", "next.config.js", "src/app/page.tsx", "public/logo.svg",
        "messages/en.json", ".env.example"},
       {"node_modules/react/index.js", ".next/cache/x", ".env.local", ".env", ".git/HEAD"}},
      {"Nuxt.js",
       {"package.json", "nuxt.config.ts", "pages/index.vue", "server/api/hello.ts"},
       {".nuxt/app.mjs", ".output/server/index.mjs", "node_modules/vue/index.js"}},
      {"SvelteKit",
       {"package.json", "svelte.config.js", "src/routes/+page.svelte", "static/favicon.png", "build.sh"},
       {".svelte-kit/generated/root.js", "node_modules/svelte/index.js"}},
      {"Vite",
       {"package.json", "pnpm-lock.yaml", "index.html", "src/main.ts", "public/vite.svg", "vite.config.ts"},
       {"dist/index.html", "npm-debug.log.1", "node_modules/vite/bin.js"}},
      {"React (CRA)",
       {"package.json", "yarn.lock", "src/App.js", "public/index.html", "build/index.html", "dist/app.js"},
       {"node_modules/react/index.js", "yarn-error.log"}},
      {"Node.js",
       {"package.json", "yarn.lock", "index.js", "lib/db.js", "keys/public.txt"},
       {"node_modules/express/index.js", "npm-debug.log", "packages/a/node_modules/x.js", "server.key"}},
      {"Django",
       {"requirements.txt", "manage.py", "config/wsgi.py", "app/models.py", "static/site.css"},
       {"app/__pycache__/models.cpython-312.pyc", ".venv/bin/python", "venv/bin/python", "a.pyc"}},
      {"Flask",
       {"requirements.txt", "app.py", "templates/index.html"},
       {"__pycache__/app.pyc", ".pytest_cache/x"}},
      {"FastAPI", {"pyproject.toml", "requirements.txt", "main.py", "app/routes.py"}, {".mypy_cache/x"}},
      {"Streamlit",
       {"requirements.txt", "streamlit_app.py", ".streamlit/config.toml"},
       {"__pycache__/x.pyc"}},
      {"Gradio", {"requirements.txt", "app.py"}, {".venv/lib/x.py"}},
      {"Go",
       {"go.mod", "go.sum", "main.go", "internal/h/h.go", "vendor/modules.txt", "web/static/site.css"},
       {".git/config", "certs/dev.pem"}},
      {"Rust", {"Cargo.toml", "Cargo.lock", "src/main.rs"}, {"target/debug/app"}},
      {"Java (Maven)",
       {"pom.xml", "src/main/java/App.java", "src/main/resources/application.properties"},
       {"target/app.jar"}},
      {"Java (Gradle)",
       {"build.gradle", "settings.gradle", "gradlew", "gradle/wrapper/gradle-wrapper.properties",
        "src/main/java/App.java"},
       {"build/libs/app.jar", ".gradle/8.5/x"}},
      {"Laravel",
       {"composer.json", "composer.lock", "artisan", "app/Http/Kernel.php", "public/index.php",
        "vendor/autoload.php", "public/build/manifest.json", "resources/views/welcome.blade.php"},
       {"node_modules/vite/bin.js"}},
      {"PHP", {"composer.json", "index.php", "vendor/autoload.php"}, {".env"}},
      {"Ruby",
       {"Gemfile", "Gemfile.lock", "config.ru", "app.rb", "vendor/cache/x.gem"},
       {".env.development"}},
      {".NET",
       {"App.csproj", "Program.cs", "appsettings.json", "wwwroot/css/site.css", "src/Lib/Lib.csproj"},
       {"bin/Debug/App.dll", "obj/project.assets.json", "src/Lib/bin/Lib.dll"}},
      {"Elixir",
       {"mix.exs", "mix.lock", "lib/app.ex", "config/config.exs", "priv/static/app.js"},
       {"_build/dev/lib/x", "deps/phoenix/mix.exs"}},
      {"Static (Nginx)", {"index.html", "dist/app.js", "build/x.js", "css/site.css"}, {".aws/credentials"}},
      {"Docker Compose", {"docker-compose.yml", "app/main.py"}, {".docker/config.json", "id_rsa"}},
  };
  return all;
}

// Only the type varies; the other fields are the same for each fixture, so a difference between
// two generated texts comes from the type.
Project projectOf(const std::string& type) { return Project{type, "", "", 8080, {}}; }

// The source arguments of the template's COPY lines that read the build context (not those
// that copy from a build stage).
std::vector<std::string> copySources(const std::string& dockerfile) {
  // Works line by line on words split at blanks, so a COPY must stand on one line to be read
  // whole. For example, "COPY --chown=u:g a.json b.lock ./" collects a.json, b.lock and ./ and
  // yields the first two, while "COPY --from=build /out /app" yields nothing.
  std::vector<std::string> sources;
  std::istringstream lines(dockerfile);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    // A blank line gives no first word and is skipped here too. The comparison is exact, so only
    // an upper-case COPY counts.
    if (!(words >> word) || word != "COPY") continue;
    std::vector<std::string> args;
    bool fromStage = false;
    while (words >> word) {
      // rfind with position 0 is a prefix test, so --from=build matches whatever the stage is
      // called. The word then also meets the next test, which keeps options out of the arguments.
      if (word.rfind("--from", 0) == 0) fromStage = true;
      if (word.rfind("--", 0) == 0) continue;
      args.push_back(word);
    }
    // The size test does more than skip odd lines: with an empty list, args.end() - 1 below would
    // step before the beginning.
    if (fromStage || args.size() < 2) continue;
    // The last word is the destination inside the image, not something read from the context.
    sources.insert(sources.end(), args.begin(), args.end() - 1);
  }
  return sources;
}

TEST(Dockerignore, EveryTemplateHasAFixture) {
  // A set, because two types may resolve to the same template name. The first loop proves that
  // each fixture has a template, the second that each template has a fixture.
  std::set<std::string> covered;
  for (const Fixture& f : fixtures()) {
    auto name = templateNameFor(f.type);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(name) << f.type;
    covered.insert(std::string(*name));
  }
  for (const EmbeddedTemplate& t : embeddedTemplates())
    EXPECT_TRUE(covered.count(std::string(t.name))) << t.name;
}

// The crucial property: whatever a template's COPY reads from the context is still sent, and
// what the file is for (secrets, rebuilt leftovers) is left out.
TEST(Dockerignore, NeverLeavesOutWhatATemplateCopies) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.type);
    const Project project = projectOf(f.type);
    // The rules are parsed back from the generated text, so the order and syntax of its lines are
    // tested along with the choice of entries.
    const IgnoreRules rules = IgnoreRules::parse(dockerignoreFor(project));
    auto dockerfile = renderDockerfile(project);
    ASSERT_TRUE(dockerfile);
    const auto sources = copySources(*dockerfile);
    // With no sources the loop below would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(sources.empty());
    for (const std::string& source : sources) {
      // The whole context is copied, so there is no pattern to match and each needed path has to
      // survive the rules.
      if (source == ".") {
        for (const std::string& path : f.needed) EXPECT_FALSE(rules.excludes(path)) << path << " (COPY .)";
        continue;
      }
      int matched = 0;
      for (const std::string& path : f.needed) {
        // Paths that this source does not read are passed over; another COPY line may still pick
        // them up.
        if (!IgnoreRules::patternMatches(source, path)) continue;
        ++matched;
        EXPECT_FALSE(rules.excludes(path)) << path << " (COPY " << source << ")";
      }
      // A source without a wildcard must be in the fixture, or the check above proves nothing.
      if (source.find('*') == std::string::npos) {
        // A source with a wildcard is exempt and may match none of the fixture's paths.
        EXPECT_GT(matched, 0) << "fixture lacks " << source;
      }
    }
    // Outside the loop over sources, so it is checked once per stack, against the rules alone.
    for (const std::string& path : f.leftOut) EXPECT_TRUE(rules.excludes(path)) << path;
  }
}

TEST(Dockerignore, AnAIDockerfileGetsTheEntriesEveryStackShares) {
  // "Dockerfile" is not among the fixture types. Its text shows what remains when no stack adds
  // entries of its own, with secrets caught in subdirectories as well as at the top, as
  // api/.env.production and deploy/id_ed25519 show.
  const std::string text = dockerignoreFor(projectOf("Dockerfile"));
  const IgnoreRules rules = IgnoreRules::parse(text);
  for (const char* path : {".env", "api/.env.production", "id_rsa", "deploy/id_ed25519", "certs/x.pem",
                           "a/b.key", "c.p12", "d.pfx", ".npmrc", ".pypirc", "credentials.json",
                           ".aws/credentials", ".docker/config.json", ".git/HEAD"})
    EXPECT_TRUE(rules.excludes(path)) << path;
  // Near misses that a broader pattern would swallow: .env.example beside .env, id_rsa.pub beside
  // id_rsa. node_modules/x stays here although the Node.js fixture leaves such paths out, so that
  // entry belongs to the stack and not to the shared part.
  for (const char* path : {".env.example", ".env.sample", "Dockerfile", ".dockerignore", ".kest.yml",
                           "node_modules/x", "src/main.py", "id_rsa.pub"})
    EXPECT_FALSE(rules.excludes(path)) << path;
}

// Written once, beside the generated Dockerfile, with one line; a file already named
// .dockerignore stays as it was, without a line; a link (wherever it points) or a special file
// in its place is one red line and ends the command, nothing written through it.
TEST(Dockerignore, WrittenOnlyWhenNoneIsThere) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.type);
    // A new directory and world for each stack, so that no file or output of the previous one is
    // found.
    testing::TempDir dir;
    testing::FakeWorld world;
    world.ctx.cwd = dir.path();
    EXPECT_EQ(ensureDockerignore(world.ctx, projectOf(f.type)), Outcome::Ok);
    EXPECT_EQ(world.out(), "  ✓ .dockerignore đã tạo\n");
    EXPECT_EQ(testing::readFile(dir.file(".dockerignore")), dockerignoreFor(projectOf(f.type)));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(".dockerignore").c_str(), &st), 0);
    // Neither group nor others may write, yet everyone may read. Mode 0644 passes both checks;
    // 0664 fails this one, since 0664 & 0022 is 0020, and 0600 fails the next.
    EXPECT_EQ(st.st_mode & 0022, 0u);
    EXPECT_EQ(st.st_mode & 0444, 0444u);

    // The second call meets the file the first one wrote. The output gathers over both calls, so
    // an unchanged text means that the second printed nothing.
    EXPECT_EQ(ensureDockerignore(world.ctx, projectOf(f.type)), Outcome::Ok);
    EXPECT_EQ(world.out(), "  ✓ .dockerignore đã tạo\n");
  }

  const std::string mine = "# mine\nsecrets\n";
  const std::string asLink = "  ✕ .dockerignore là liên kết (symlink) — không ghi qua liên kết\n";
  const std::string asSpecial = "  ✕ .dockerignore không phải file thường — không ghi vào đó\n";
  const struct {
    std::string kind;
    Outcome outcome;
    std::string printed;
  } cases[] = {
      {"file", Outcome::Ok, ""},
      {"dangling link", Outcome::Failed, asLink},
      {"link to a file outside", Outcome::Failed, asLink},
      {"directory", Outcome::Failed, asSpecial},
      {"fifo", Outcome::Failed, asSpecial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing::TempDir dir;
    testing::TempDir outside;
    // Holds known text, so that a write through the link would show as a change at the end of the
    // case.
    outside.write("mine", mine);
    const std::string at = dir.file(".dockerignore");
    if (c.kind == "file") dir.write(".dockerignore", mine);
    // The target does not exist. Opening the link with a creating mode would make "nowhere" appear
    // outside the project, which the check after the call looks for.
    if (c.kind == "dangling link") fs::create_symlink(outside.file("nowhere"), at);
    if (c.kind == "link to a file outside") fs::create_symlink(outside.file("mine"), at);
    if (c.kind == "directory") fs::create_directory(at);
    // Opening a FIFO for writing normally blocks until a reader comes, so the path must be
    // recognised before it is opened or the test would hang.
    if (c.kind == "fifo") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    }
    testing::FakeWorld world;
    world.ctx.cwd = dir.path();
    EXPECT_EQ(ensureDockerignore(world.ctx, projectOf("Node.js")), c.outcome);
    EXPECT_EQ(world.out(), c.printed);
    if (c.kind == "file") {
      EXPECT_EQ(testing::readFile(at), mine);
    }
    // Checked for each kind, not just the links: nothing outside the project directory may be
    // created or changed.
    EXPECT_FALSE(fs::exists(outside.file("nowhere")));
    EXPECT_EQ(testing::readFile(outside.file("mine")), mine);
  }
}

TEST(Dockerignore, AFailedWriteIsOneWarningAndLeavesNoFile) {
  testing::FakeWorld world;
  // The directory does not exist, so opening the file for writing fails with the system error
  // quoted in the expected line.
  world.ctx.cwd = "/nonexistent-kest-dir";
  // A warning, not a failure: the deploy goes on without the file.
  EXPECT_EQ(ensureDockerignore(world.ctx, projectOf("Go")), Outcome::Ok);
  EXPECT_EQ(world.out(),
            "  ⚠ Không tạo được .dockerignore: open /nonexistent-kest-dir/.dockerignore: No such file or "
            "directory\n");
}

}  // namespace
}  // namespace kest
