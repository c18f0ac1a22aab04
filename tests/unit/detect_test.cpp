/*
 * Runs detectProject and the file probes against real directories built on disk. The table
 * supplies rows of files and links with the expected result; each row gets its own temporary
 * directory, detection runs on it, and type, port, image and hints are compared. The fixture is
 * built before the inotify watch is placed, so the opens that are counted come from detection and
 * not from the set-up. Separate tests cover how the directory path is joined, the cost on a large
 * tree, and the probes that look up names, suffixes and words.
 */
#include "detect/detect.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "detect/file_probes.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// What a fixture directory holds. A name ending in "/" is a directory; a link entry maps the
// link's name to its target.
struct Layout {
  // Keys are paths below the fixture root and may contain "/": "src/Api.csproj" creates "src" as
  // well. The content given for a name ending in "/" is ignored.
  std::map<std::string, std::string> files;
  // The target is stored in the link as written, so a relative one resolves from the link's own
  // directory: "go.mod" to "real/go.mod" stays inside the fixture.
  std::map<std::string, std::string> links;
};

void writeFile(const std::string& path, const std::string& content) {
  // An output stream does not create missing directories. A parent that already exists is no error
  // here.
  fs::create_directories(fs::path(path).parent_path());
  // Binary mode keeps the bytes of a row as given, CRLF included. The stream is a temporary, so it
  // is flushed and closed at the end of this statement, before detection can read the file.
  std::ofstream(path, std::ios::binary) << content;
}

void build(const std::string& root, const Layout& layout) {
  for (const auto& [name, content] : layout.files) {
    // The trailing slash lets a row put a directory where a file is expected: "Dockerfile/" exists
    // under the marker's name but cannot be read as text.
    if (name.ends_with('/')) {
      fs::create_directories(root + "/" + name);
    } else {
      writeFile(root + "/" + name, content);
    }
  }
  // Creating a link does not check its target, which is how the "missing-target" row gets a
  // dangling link. Parent directories of a link are not created; they must come from the files
  // above.
  for (const auto& [name, target] : layout.links) fs::create_symlink(target, root + "/" + name);
}

// Counts how often each entry of the watched directories is opened; "" stands for the
// directory itself (its listing).
class OpenCounter {
 public:
  // Without IN_NONBLOCK the last read in drain() would wait for further events instead of ending
  // the loop. A failed init leaves fd_ at -1, which ok() reports.
  OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenCounter() {
    // Closing the descriptor also drops the watches placed on it.
    if (fd_ >= 0) ::close(fd_);
  }
  // A watch reports opens of the directory itself and of its direct entries, not of anything
  // deeper; a subdirectory needs its own call and label.
  bool watch(const std::string& dir, const std::string& label) {
    int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_OPEN);
    if (wd < 0) return false;
    // The kernel returns the same descriptor when a directory is watched twice, so a second label
    // for it would replace the first.
    labels_[wd] = label;
    return true;
  }
  // label -> name -> number of opens since the last call.
  std::map<std::string, std::map<std::string, int>> drain() {
    std::map<std::string, std::map<std::string, int>> opens;
    // The bytes are read through inotify_event pointers, so the buffer needs that type's
    // alignment. The kernel pads the names so that the following events stay aligned too.
    alignas(inotify_event) char buf[65536];
    for (;;) {
      // A read returns whole events, so the loop below does not meet one cut off at the end of the
      // buffer.
      ssize_t n = ::read(fd_, buf, sizeof buf);
      // An empty queue gives -1 (EAGAIN) on the non-blocking descriptor; that is the normal way
      // out.
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // event->len counts the padding zeros after the name, so the string is taken up to the
        // first zero rather than by length. A length of 0 means the event concerns the watched
        // directory itself.
        std::string name = event->len > 0 ? std::string(event->name) : std::string();
        ++opens[labels_[event->wd]][name];
        // Events vary in size: the fixed header is followed by len bytes of name, and the next
        // event starts right after them.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
  std::map<int, std::string> labels_;
};

// Rows are filled by position, so the order of these fields is part of the table's format. For a
// row with an empty type, the port, image and hints are not compared.
struct DetectCase {
  std::string name;
  Layout layout;
  std::string type;  // empty: no project
  int port = 0;
  std::string image;  // Image ":" Tag
  // Compared as a whole, in order; an empty list means that no hint may appear.
  std::vector<std::string> hints;
};

// Expected where package.json ends up as plain "Node.js" with no start entry, also when the file
// is malformed or unreadable. An empty start entry, or express among the dependencies, is enough
// to suppress it.
const std::string kMissingStart = "Không tìm thấy script 'start' trong package.json. Hãy thêm.";
const std::string kCompose = "Phát hiện docker-compose. Auto tạo Dockerfile từ service chính.";
// Expected for the Vite rows but not for Angular or React (CRA), although all three use port 80.
const std::string kSpa = "SPA build → Nginx serve";

// Adds the outer braces so that rows can list bare members: "scripts":{"build":"tsc"} becomes
// {"scripts":{"build":"tsc"}}. Nothing is escaped or validated.
std::string pkg(const std::string& members) { return "{" + members + "}"; }

std::vector<DetectCase> detectCases() {
  const std::string node = "node:20-alpine";
  const std::string py = "python:3.12-slim";
  // Shared by the Dockerfile and the compose rows, whatever FROM line the Dockerfile holds.
  const std::string local = "local-build:latest";
  const std::string dotnet = std::string(settings::kMicrosoftRegistryHost) + "/dotnet/sdk:8.0";
  // One case per entry reads better than one field per line.
  // clang-format off
  return {
      // A Dockerfile wins over every other marker; its port comes from the first usable EXPOSE.
      {"dockerfile beats all",
       {{{"Dockerfile", "FROM alpine\nEXPOSE 3000/tcp\n"},
         {"package.json", pkg(R"("dependencies":{"next":"14"})")},
         {"requirements.txt", "fastapi\n"},
         {"docker-compose.yml", "services: {}\n"}}},
       "Dockerfile", 3000, local, {}},
      {"expose variable then number", {{{"Dockerfile", "FROM x\nEXPOSE $PORT\nEXPOSE 5000\n"}}}, "Dockerfile",
       5000, local, {}},
      {"expose without port and port 0 skipped",
       {{{"Dockerfile", "EXPOSE\nEXPOSE 0\nEXPOSE 7000 8000\n"}}}, "Dockerfile", 7000, local, {}},
      {"lower-case expose, CRLF and indentation", {{{"Dockerfile", "from x\r\n   expose 4567\r\n"}}}, "Dockerfile",
       4567, local, {}},
      {"expose with tab and unicode blanks", {{{"Dockerfile", "\xC2\xA0" "EXPOSE\t\xC2\xA0" "6001\n"}}},
       "Dockerfile", 6001, local, {}},
      {"first of several ports", {{{"Dockerfile", "EXPOSE 80 443"}}}, "Dockerfile", 80, local, {}},
      {"oversized port skipped", {{{"Dockerfile", "EXPOSE 99999999999999999999999\nEXPOSE 81\n"}}}, "Dockerfile",
       81, local, {}},
      {"no expose", {{{"Dockerfile", "FROM scratch\n# EXPOSE 9000\n"}}}, "Dockerfile", 8080, local, {}},
      {"unreadable dockerfile (a directory)", {{{"Dockerfile/", ""}}}, "Dockerfile", 8080, local, {}},

      {"compose beats package.json", {{{"docker-compose.yml", ""}, {"package.json", "{}"}}}, "Docker Compose",
       8080, local, {kCompose}},
      {"docker-compose.yaml", {{{"docker-compose.yaml", ""}}}, "Docker Compose", 8080, local, {kCompose}},
      {"compose.yml", {{{"compose.yml", ""}}}, "Docker Compose", 8080, local, {kCompose}},

      // Node.js rules.
      {"package.json beats requirements.txt",
       {{{"package.json", pkg(R"("scripts":{"start":"node ."})")}, {"requirements.txt", "flask\n"}}}, "Node.js",
       3000, node, {}},
      {"next only in devDependencies", {{{"package.json", pkg(R"("devDependencies":{"next":"^14.1.0"})")}}},
       "Next.js", 3000, node, {}},
      {"next with empty version does not count", {{{"package.json", pkg(R"("dependencies":{"next":""})")}}},
       "Node.js", 3000, node, {kMissingStart}},
      {"empty devDependency overrides dependency",
       {{{"package.json", pkg(R"("dependencies":{"next":"14"},"devDependencies":{"next":""})")}}}, "Node.js",
       3000, node, {kMissingStart}},
      {"next.config.mjs", {{{"package.json", "{}"}, {"next.config.mjs", ""}}}, "Next.js", 3000, node, {}},
      {"nuxt dependency", {{{"package.json", pkg(R"("dependencies":{"nuxt":"3"})")}}}, "Nuxt.js", 3000, node, {}},
      {"nuxt.config.ts", {{{"package.json", "{}"}, {"nuxt.config.ts", ""}}}, "Nuxt.js", 3000, node, {}},
      {"remix", {{{"package.json", pkg(R"("dependencies":{"@remix-run/react":"2"})")}}}, "Remix", 3000, node, {}},
      {"sveltekit", {{{"package.json", pkg(R"("devDependencies":{"@sveltejs/kit":"2"})")}}}, "SvelteKit", 3000,
       node, {}},
      {"astro", {{{"package.json", pkg(R"("dependencies":{"astro":"4"})")}}}, "Astro", 3000, node, {}},
      {"vite dependency", {{{"package.json", pkg(R"("devDependencies":{"vite":"5"})")}}}, "Vite", 80, node, {kSpa}},
      {"vite beats angular",
       {{{"package.json", pkg(R"("dependencies":{"@angular/core":"17","vite":"5"})")}}}, "Vite", 80, node, {kSpa}},
      {"vite.config.ts", {{{"package.json", "{}"}, {"vite.config.ts", ""}}}, "Vite", 80, node, {kSpa}},
      {"angular.json", {{{"package.json", "{}"}, {"angular.json", "{}"}}}, "Angular", 80, node, {}},
      {"create react app", {{{"package.json", pkg(R"("dependencies":{"react-scripts":"5"})")}}}, "React (CRA)", 80,
       node, {}},
      {"express start script with 8080",
       {{{"package.json", pkg(R"("scripts":{"start":"PORT=8080 node server.js"},"dependencies":{"express":"4"})")}}},
       "Node.js", 8080, node, {}},
      {"start script with 3000 and 8080",
       {{{"package.json",
          pkg(R"("scripts":{"start":"node s.js --port 8080 --admin 3000"},"dependencies":{"fastify":"4"})")}}},
       "Node.js", 3000, node, {}},
      {"koa start script with 4000",
       {{{"package.json", pkg(R"("scripts":{"start":"node . 4000"},"dependencies":{"koa":"2"})")}}}, "Node.js",
       4000, node, {}},
      {"hono start script without port",
       {{{"package.json", pkg(R"("scripts":{"start":"node index.js"},"dependencies":{"hono":"4"})")}}}, "Node.js",
       3000, node, {}},
      {"express without start script", {{{"package.json", pkg(R"("dependencies":{"express":"4"})")}}}, "Node.js",
       3000, node, {}},
      {"empty start script gives no hint", {{{"package.json", pkg(R"("scripts":{"start":""})")}}}, "Node.js", 3000,
       node, {}},
      {"no framework, no start", {{{"package.json", pkg(R"("scripts":{"build":"tsc"})")}}}, "Node.js", 3000, node,
       {kMissingStart}},
      {"malformed package.json", {{{"package.json", "{\"dependencies\": {\"next\": \"14\""}}}, "Node.js", 3000,
       node, {kMissingStart}},
      {"non-text values ignored",
       {{{"package.json", pkg(R"("dependencies":{"next":14,"react-scripts":"5"},"scripts":[1])")}}}, "React (CRA)",
       80, node, {}},
      {"unreadable package.json (a directory)", {{{"package.json/", ""}}}, "Node.js", 3000, node, {kMissingStart}},

      // Python rules.
      {"manage.py beats fastapi", {{{"requirements.txt", "fastapi\n"}, {"manage.py", ""}}}, "Django", 8000, py, {}},
      {"fastapi beats flask", {{{"requirements.txt", "flask==3\nfastapi==0.110\n"}}}, "FastAPI", 8000, py, {}},
      {"fastapi in pyproject, any case",
       {{{"pyproject.toml", "[project]\ndependencies = [\"FastAPI>=0.1\"]\n"}}}, "FastAPI", 8000, py, {}},
      {"flask-cors counts as flask", {{{"requirements.txt", "Flask-Cors==4.0\n"}}}, "Flask", 5000, py, {}},
      {"flask in pyproject", {{{"pyproject.toml", "flask\n"}, {"requirements.txt", "requests\n"}}}, "Flask", 5000,
       py, {}},
      {"app.py with setup.py", {{{"setup.py", ""}, {"app.py", ""}}}, "Flask", 5000, py, {}},
      {"streamlit", {{{"requirements.txt", "streamlit\n"}}}, "Streamlit", 8501, py, {}},
      {"streamlit only in pyproject", {{{"pyproject.toml", "streamlit\ngradio\n"}}}, "Python", 8000, py, {}},
      {"gradio", {{{"requirements.txt", "GRADIO\n"}}}, "Gradio", 7860, py, {}},
      {"plain Pipfile", {{{"Pipfile", ""}}}, "Python", 8000, py, {}},

      // The remaining stacks, in rule order.
      {"go", {{{"go.mod", "module x\n"}, {"Cargo.toml", ""}}}, "Go", 8080, "golang:1.24-alpine", {}},
      {"rust", {{{"Cargo.toml", ""}, {"pom.xml", ""}}}, "Rust", 8080, "rust:alpine", {}},
      {"maven", {{{"pom.xml", ""}}}, "Java (Maven)", 8080, "openjdk:21-slim", {}},
      {"pom and gradle", {{{"pom.xml", ""}, {"build.gradle", ""}}}, "Java (Gradle)", 8080, "openjdk:21-slim", {}},
      {"gradle kts", {{{"build.gradle.kts", ""}}}, "Java (Gradle)", 8080, "openjdk:21-slim", {}},
      {"laravel beats wordpress",
       {{{"composer.json", "{}"}, {"artisan", ""}, {"wp-content/", ""}, {"wp-config.php", ""}}}, "Laravel", 8000,
       "php:8.3-fpm-alpine", {}},
      {"wordpress by wp-content directory", {{{"composer.json", "{}"}, {"wp-content/", ""}}}, "WordPress", 80,
       "wordpress:latest", {}},
      {"wordpress by wp-config.php", {{{"composer.json", "{}"}, {"wp-config.php", ""}}}, "WordPress", 80,
       "wordpress:latest", {}},
      {"plain php", {{{"composer.json", "{}"}, {"Gemfile", ""}}}, "PHP", 80, "php:8.3-apache", {}},
      {"ruby", {{{"Gemfile", ""}, {"index.html", ""}}}, "Ruby", 3000, "ruby:3.3-slim", {}},
      {"ruby rack", {{{"Gemfile", ""}, {"config.ru", ""}}}, "Ruby (Rack)", 3000, "ruby:3.3-slim", {}},
      {"csproj", {{{"Api.csproj", ""}, {"mix.exs", ""}}}, ".NET", 5000, dotnet, {}},
      {"sln", {{{"All.sln", ""}}}, ".NET", 5000, dotnet, {}},
      {"csproj only in a subdirectory", {{{"src/Api.csproj", ""}}}, "", 0, "", {}},
      {"directory named like a project file", {{{"Tool.csproj/", ""}, {"Other.sln/", ""}}}, "", 0, "", {}},
      {"suffix is case-sensitive", {{{"Api.CSPROJ", ""}}}, "", 0, "", {}},
      {"elixir", {{{"mix.exs", ""}, {"index.html", ""}}}, "Elixir", 4000, "elixir:1.16-alpine", {}},
      {"index.html", {{{"index.html", ""}}}, "Static (Nginx)", 80, "nginx:alpine", {}},
      {"public/index.html", {{{"public/index.html", ""}}}, "Static (Nginx)", 80, "nginx:alpine", {}},
      {"dist/index.html alone", {{{"dist/index.html", ""}}}, "Static (Nginx)", 80, "nginx:alpine", {}},
      {"build/index.html", {{{"build/index.html", ""}}}, "Static (Nginx)", 80, "nginx:alpine", {}},
      {"empty directory", {}, "", 0, "", {}},
      {"unrelated files", {{{"README.md", "next flask"}, {"notes/index.html", ""}}}, "", 0, "", {}},

      // Markers are looked up with links followed.
      {"broken link is absent", {{}, {{"go.mod", "missing-target"}}}, "", 0, "", {}},
      {"link to a marker counts", {{{"real/go.mod", ""}}, {{"go.mod", "real/go.mod"}}}, "Go", 8080,
       "golang:1.24-alpine", {}},
  };
  // clang-format on
}

// Every rule of the table on a directory made for it; detection also opens each file and
// lists the directory at most once.
TEST(detectProject, RecognisesEachStackInRuleOrder) {
  for (const DetectCase& c : detectCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // ASSERT ends the whole test, so the remaining rows do not run; the EXPECT checks further down
    // let the loop carry on.
    ASSERT_FALSE(dir.path().empty());
    build(dir.path(), c.layout);
    OpenCounter opens;
    // The top directory alone is watched. A file such as "public/index.html" therefore does not
    // show up by name in the counts.
    ASSERT_TRUE(opens.ok() && opens.watch(dir.path(), "top"));

    std::optional<Project> project = detectProject(dir.path());

    if (c.type.empty()) {
      // The message is evaluated only when the check fails, that is, when a project is present, so
      // the dereference is valid.
      EXPECT_FALSE(project.has_value()) << "detected " << project->type;
    } else {
      EXPECT_TRUE(project.has_value());
    }
    // The checks above do not stop the test, so an unexpected empty result can reach this point
    // and must not be dereferenced.
    if (project && !c.type.empty()) {
      EXPECT_EQ(project->type, c.type);
      EXPECT_EQ(project->port, c.port);
      // The row holds the joined form: "node" and "20-alpine" compare as "node:20-alpine".
      EXPECT_EQ(project->image + ":" + project->tag, c.image);
      EXPECT_EQ(project->hints, c.hints);
    }
    auto counted = opens.drain();
    // Indexing adds an empty map if nothing was opened, and the loop then has nothing to check.
    // The bound is an upper one: a marker that is merely looked up raises no open event and passes
    // with zero.
    for (const auto& [name, count] : counted["top"]) {
      EXPECT_LE(count, 1) << (name.empty() ? "the directory was listed" : name + " was opened") << " "
                          << count << " times";
    }
  }
}

TEST(detectProject, DirectoryIsJoinedAsText) {
  TempDir dir;
  build(dir.path(), {{{"app/go.mod", ""}}});
  std::optional<Project> project = detectProject(dir.path() + "/app/");  // "…/app//go.mod" still names it
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->type, "Go");
  // A directory that does not exist gives an empty result, not an exception.
  EXPECT_FALSE(detectProject(dir.path() + "/missing").has_value());
}

// A monorepo-sized tree: detection neither walks into subdirectories nor lists the top more
// than once, so it stays instant.
TEST(detectProject, LargeTreeIsNotWalked) {
  TempDir dir;
  const std::string deps = dir.path() + "/node_modules";
  fs::create_directories(deps);
  auto touch = [](const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // ASSERT needs a function returning void and leaves this lambda, not the test; the loops below
    // would go on to the next file.
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  };
  for (int i = 0; i < 20000; ++i) touch(deps + "/m" + std::to_string(i) + ".js");
  // None of these names is a marker, so a search for a project-file suffix has to pass over all
  // 3000 of them without a match.
  for (int i = 0; i < 3000; ++i) touch(dir.path() + "/f" + std::to_string(i) + ".txt");
  // The static rule comes after the .NET one, so detection has to get through the listing before
  // this marker is reached.
  build(dir.path(), {{{"dist/index.html", "<html>"}}});
  // Creating a file with open() raises IN_OPEN too. Watching earlier would queue events for the
  // 23000 files made above and spoil both counts.
  OpenCounter opens;
  ASSERT_TRUE(opens.ok() && opens.watch(dir.path(), "top") && opens.watch(deps, "node_modules"));

  // A steady clock is not moved by changes of the system time. The interval covers detection
  // alone, not the building of the tree.
  auto start = std::chrono::steady_clock::now();
  std::optional<Project> project = detectProject(dir.path());
  auto elapsed = std::chrono::steady_clock::now() - start;

  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->type, "Static (Nginx)");
  EXPECT_LT(elapsed, std::chrono::seconds(1));
  auto counted = opens.drain();
  // count() is used because indexing would add the label. Any listing of node_modules would have
  // put an entry under it.
  EXPECT_EQ(counted.count("node_modules"), 0u) << "a subdirectory was walked";
  // An exact count: a missing entry reads as 0 and fails too, so this also proves that the listing
  // took place and that the watch works.
  EXPECT_EQ(counted["top"][""], 1) << "the top directory is listed once (for the .NET rule)";
}

TEST(FileProbes, ExistenceListingAndMentions) {
  TempDir dir;
  const std::string d = dir.path();
  // The names and contents serve several probes: a directory whose name could pass for a suffix,
  // words in mixed case with Vietnamese capitals, and an empty file with a project suffix.
  build(d, {{{"sub/", ""}, {"Req.txt", "Django\nĐĂNG KÝ\n"}, {"x.csproj", ""}}});
  fs::create_symlink("nowhere", d + "/dangling");

  const ProjectDir project(d);
  // Despite the function's name, a directory counts as existing.
  EXPECT_TRUE(fileExists(project, "sub"));
  EXPECT_TRUE(fileExists(project, "Req.txt"));
  // The lookup follows links, so a link without a target is absent here, whereas hasFileWithExt
  // below finds the same link by its name.
  EXPECT_FALSE(fileExists(project, "dangling"));
  EXPECT_FALSE(fileExists(project, "none"));

  EXPECT_TRUE(hasFileWithExt(d, ".csproj"));
  // The argument is compared with the end of the name and needs no dot: "x.csproj" ends in "proj".
  EXPECT_TRUE(hasFileWithExt(d, "proj"));
  // Suffixes are compared with their case, unlike the words in containsInFile.
  EXPECT_FALSE(hasFileWithExt(d, ".CSPROJ"));
  EXPECT_FALSE(hasFileWithExt(d, "sub"));      // a directory does not count
  EXPECT_TRUE(hasFileWithExt(d, "dangling"));  // a link is an entry like a file
  // A directory that cannot be listed gives false, like one without a match.
  EXPECT_FALSE(hasFileWithExt(d + "/none", ".csproj"));

  // The case of the word does not matter either: "DJANGO" finds "Django" in the file.
  EXPECT_TRUE(containsInFile(project, "Req.txt", "DJANGO"));
  EXPECT_TRUE(containsInFile(project, "Req.txt", "đăng ký"));  // Unicode case mapping, not ASCII only
  EXPECT_FALSE(containsInFile(project, "Req.txt", "flask"));
  EXPECT_FALSE(containsInFile(project, "none", ""));  // unreadable: false even for the empty word
}

}  // namespace
}  // namespace kest
