// The project picture sent to the AI: order, skipped names, summaries, contents and the limit.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "detect/ai_dockerfile.h"
#include "detect/collect_files.h"
#include "run_binary.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string bytes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

void makeDir(const TempDir& dir, const std::string& relative) { fs::create_directories(dir.file(relative)); }

void makeFifo(const TempDir& dir, const std::string& relative) {
  ASSERT_EQ(::mkfifo(dir.file(relative).c_str(), 0644), 0) << relative;
}

TEST(CollectProjectFiles, NodeProjectExample) {
  TempDir dir;
  const std::string manifest = bytes(5000);
  dir.write("package.json", manifest);
  dir.write("README.md", "# hello\n");
  dir.write("src/index.js", "console.log(1)\n");
  dir.write("src/utils.js", "module.exports = {}\n");
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  dir.write("node_modules/left-pad/package.json", "{}");

  const std::vector<FileRecord> expected = {
      {"README.md", ""},
      {"package.json", manifest.substr(0, 3000)},
      {"src/ (index.js, utils.js)", ""},
      {"src/index.js", "console.log(1)\n"},
  };
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(CollectProjectFiles, StopsAfterFiftyRecordsInByteOrder) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 70; ++i) {
    names.push_back("f" + std::to_string(i));  // f1, f10, f11, ... in byte order
    dir.write(names.back(), "x");
  }
  std::sort(names.begin(), names.end());
  std::vector<FileRecord> expected;
  for (int i = 0; i < 50; ++i) expected.push_back({names[i], ""});
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(CollectProjectFiles, LimitIsTestedOnlyAfterATopLevelFile) {
  TempDir dir;
  std::vector<FileRecord> expected;
  for (int i = 0; i < 49; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "a%02d", i);
    dir.write(name, "");
    expected.push_back({name, ""});
  }
  // 49 files, then a directory adding two records (51), then one more file (52) and the stop.
  dir.write("b/go.mod", "module b\n");
  dir.write("c", "");
  dir.write("d", "");
  expected.push_back({"b/ (go.mod)", ""});
  expected.push_back({"b/go.mod", "module b\n"});
  expected.push_back({"c", ""});
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(CollectProjectFiles, SubdirectorySummaries) {
  TempDir dir;
  makeDir(dir, "empty");
  // 25 entries, hidden ones and a directory included, listed in byte order (capitals first).
  std::vector<std::string> names = {".hidden", "Zeta", "inner"};
  for (int i = 0; i < 22; ++i) names.push_back("n" + std::to_string(i));
  for (const std::string& name : names) {
    if (name == "inner") {
      dir.write("many/inner/package.json", "{\"deep\":true}");  // not entered
    } else {
      dir.write("many/" + name, "");
    }
  }
  std::sort(names.begin(), names.end());
  std::string summary = "many/ (";
  for (int i = 0; i < 20; ++i) summary += (i ? ", " : "") + names[i];
  summary += ")";

  const std::vector<FileRecord> expected = {{summary, ""}};
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
  EXPECT_EQ(summary.find("n8"), std::string::npos);  // the 21st name and later are left out
}

TEST(CollectProjectFiles, ContentsOnlyForImportantNames) {
  TempDir dir;
  dir.write("go.mod", "");                       // empty at the top: a record, no content
  dir.write("Package.json", "{}");               // names compare case-sensitively
  dir.write("notes.txt", "not sent");            // not an important name
  dir.write("api/go.mod", "");                   // empty inside a directory: nothing
  dir.write("api/main.go", "package main\n");    // important: sent
  dir.write("api/.env.example", "PORT=8080\n");  // hidden names count inside directories
  dir.write("api/README.md", "docs");            // not important: only in the summary
  dir.write(".env.example", "TOP=1\n");          // hidden at the top: skipped

  const std::vector<FileRecord> expected = {
      {"Package.json", ""},
      {"api/ (.env.example, README.md, go.mod, main.go)", ""},
      {"api/.env.example", "PORT=8080\n"},
      {"api/main.go", "package main\n"},
      {"go.mod", ""},
      {"notes.txt", ""},
  };
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(CollectProjectFiles, SkippedNamesAtTheTopOnly) {
  TempDir dir;
  for (const std::string name :
       {"node_modules", "vendor", "__pycache__", "dist", "build", ".next", "target", "_build", ".cache"}) {
    dir.write(name + "/package.json", "{}");
  }
  dir.write("build.gradle", "plugins {}");  // a file whose name begins like a skipped one
  dir.write("Build/x", "");                 // skipping is case-sensitive
  dir.write("dist.txt", "");
  dir.write(".gitignore", "dist\n");
  dir.write("lib/dist/package.json", "{}");  // skipped names are listed inside directories

  const std::vector<FileRecord> expected = {
      {"Build/ (x)", ""},
      {"build.gradle", "plugins {}"},
      {"dist.txt", ""},
      {"lib/ (dist)", ""},
  };
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

// A link is read only while it stays inside the project and ends at a regular file; any other
// link (out of the project, dangling, a loop, to a directory, into /proc) is named as a link and
// sent without content, so a cloned repository cannot make the request carry the user's files.
TEST(CollectProjectFiles, LinksAreReadOnlyInsideTheProject) {
  TempDir dir;
  TempDir outside;
  outside.write("real/package.json", "{\"name\":\"outside\"}");
  outside.write("manifest", "{\"linked\":true}");
  ASSERT_EQ(::symlink(outside.file("real").c_str(), dir.file("lib").c_str()), 0);
  ASSERT_EQ(::symlink(outside.file("real").c_str(), dir.file("index.js").c_str()), 0);
  ASSERT_EQ(::symlink(outside.file("manifest").c_str(), dir.file("package.json").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("main.go").c_str()), 0);
  ASSERT_EQ(::symlink("app.py", dir.file("app.py").c_str()), 0);  // a loop
  ASSERT_EQ(::symlink("/proc/self/environ", dir.file("Procfile").c_str()), 0);
  ASSERT_EQ(::symlink("../../proc/self/environ", dir.file("Makefile").c_str()), 0);
  ASSERT_EQ(::symlink("docs/requirements.txt", dir.file("requirements.txt").c_str()), 0);  // inside
  dir.write("docs/requirements.txt", "flask\n");
  makeDir(dir, "sub");
  ASSERT_EQ(::symlink(outside.file("manifest").c_str(), dir.file("sub/package.json").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.file("sub/loop").c_str()), 0);

  const std::vector<FileRecord> expected = {
      {"Makefile -> (link)", ""},
      {"Procfile -> (link)", ""},
      {"app.py -> (link)", ""},
      {"docs/ (requirements.txt)", ""},
      {"docs/requirements.txt", "flask\n"},
      {"index.js -> (link)", ""},
      {"lib -> (link)", ""},  // never summarised or entered
      {"main.go -> (link)", ""},
      {"package.json -> (link)", ""},
      {"requirements.txt", "flask\n"},  // a link to a file inside is read through
      {"sub/ (loop -> (link), package.json -> (link))", ""},
  };
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(CollectProjectFiles, SpecialFilesNeverBlockTheScan) {
  TempDir dir;
  makeFifo(dir, "package.json");
  makeDir(dir, "requirements.txt");  // a directory with an important name, empty
  dir.write("go.mod/x", "");         // and a non-empty one, summarised
  makeDir(dir, "web");
  makeFifo(dir, "web/server.js");
  makeDir(dir, "web/index.js");
  ASSERT_EQ(::symlink("/dev/zero", dir.file("web/main.py").c_str()), 0);

  // The scan runs on a detached thread so that a blocking read fails the test instead of hanging it.
  auto promise = std::make_shared<std::promise<std::vector<FileRecord>>>();
  auto scan = promise->get_future();
  std::thread([promise, path = dir.path()] { promise->set_value(collectProjectFiles(path)); }).detach();
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the scan blocked";
  const std::vector<FileRecord> expected = {
      {"go.mod/ (x)", ""},
      {"package.json", ""},
      {"web/ (index.js, main.py -> (link), server.js)", ""},
  };
  EXPECT_EQ(scan.get(), expected);
}

TEST(CollectProjectFiles, UnlistableDirectoryGivesNothing) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_TRUE(collectProjectFiles(dir.file("missing")).empty());
  EXPECT_TRUE(collectProjectFiles(dir.file("file")).empty());
  EXPECT_EQ(collectProjectFiles(dir.path()).size(), 1u);
}

TEST(CollectProjectFiles, HugeFileGivesItsFirstBytes) {
  TempDir dir;
  const std::string big = bytes(4 * 1024 * 1024);
  dir.write("Makefile", big);
  const std::vector<FileRecord> expected = {{"Makefile", big.substr(0, 3000)}};
  EXPECT_EQ(collectProjectFiles(dir.path()), expected);
}

TEST(AnalysisRequestBody, KeysInOrderAndInvalidBytesReplaced) {
  const std::vector<FileRecord> files = {
      {"package.json", "{\"a\":1}\n"},
      {"src/ (a.js)", ""},
      {"README.md", "Vi\xe1\xbb"},  // a letter cut after two of its three bytes
  };
  EXPECT_EQ(analysisRequestBody(files),
            "{\"files\":[{\"name\":\"package.json\",\"content\":\"{\\\"a\\\":1}\\n\"},"
            "{\"name\":\"src/ (a.js)\",\"content\":\"\"},"
            "{\"name\":\"README.md\",\"content\":\"Vi\xef\xbf\xbd\"}]}");
  EXPECT_EQ(analysisRequestBody({}), "{\"files\":[]}");
}

}  // namespace
}  // namespace kest
