// The folders of src/ include one way, as docs/architecture.md lists them: every `#include "…"`
// of a file names a folder its own folder may include. The check runs over the tree and, to
// show that it can fail, over a small tree with includes against the order.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// What each folder may include besides itself; "main" is src/main.cpp. The order: core, util,
// console, then api and config (side by side, neither including the other), project, the
// feature folders (side by side; the shell may hand questions to the chat), commands, cli, main.
const std::map<std::string, std::set<std::string>>& allowedIncludes() {
  static const std::map<std::string, std::set<std::string>> allowed = [] {
    const std::set<std::string> base = {"core", "util", "console"};
    std::set<std::string> belowProject = base;
    belowProject.insert({"api", "config"});
    std::set<std::string> belowFeatures = belowProject;
    belowFeatures.insert("project");
    const std::vector<std::string> features = {"detect",   "deploy", "payments", "ai",
                                               "terminal", "update", "shell"};
    std::set<std::string> belowCommands = belowFeatures;
    belowCommands.insert(features.begin(), features.end());
    std::set<std::string> belowCli = belowCommands;
    belowCli.insert("commands");
    std::set<std::string> belowMain = belowCli;
    belowMain.insert("cli");

    std::map<std::string, std::set<std::string>> map = {
        {"core", {}},        {"util", {"core"}},        {"console", {"core", "util"}}, {"api", base},
        {"config", base},    {"project", belowProject}, {"commands", belowCommands},   {"cli", belowCli},
        {"main", belowMain},
    };
    for (const std::string& feature : features) map[feature] = belowFeatures;
    map["shell"].insert("ai");
    return map;
  }();
  return allowed;
}

// The includes against the order under `src`, each as "file:line includes header": a folder
// the map does not know (neither for a file nor for a header) is against it too. A header
// without a folder must be one the build generates (none of that name under `src`).
std::vector<std::string> includesAgainstTheOrder(const fs::path& src) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".in") continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::string folder =
        relative.has_parent_path() ? relative.begin()->string() : relative.stem().string();
    const auto rules = allowedIncludes().find(folder);
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string directive = "#include \"";
      if (line.rfind(directive, 0) != 0) continue;
      const std::string header =
          line.substr(directive.size(), line.find('"', directive.size()) - directive.size());
      const auto slash = header.find('/');
      bool allowed;
      if (slash == std::string::npos) {
        allowed = !fs::exists(src / header) && !fs::exists(entry.path().parent_path() / header);
      } else {
        const std::string target = header.substr(0, slash);
        allowed = rules != allowedIncludes().end() && (target == folder || rules->second.count(target) > 0);
      }
      if (!allowed) found.push_back(relative.string() + ":" + std::to_string(number) + " includes " + header);
    }
  }
  return found;
}

TEST(LayersTest, EveryIncludeOfTheTreeFollowsTheOrder) {
  const fs::path src = fs::path(KEST_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::exists(src / "core" / "context.h"));  // the tree is there to be read
  const std::vector<std::string> found = includesAgainstTheOrder(src);
  for (const std::string& include : found) ADD_FAILURE() << include;
}

TEST(LayersTest, IncludesAgainstTheOrderAreNamedWithFileAndLine) {
  testing::TempDir dir;
  // Upwards, sideways, a folder-less header that is in the tree, a folder the order lacks.
  dir.write("src/core/clock.h", "#pragma once\n#include <chrono>\n#include \"core/result.h\"\n");
  dir.write("src/core/system.cpp", "#include \"core/clock.h\"\n\n#include \"api/client.h\"\n");
  dir.write("src/config/config.cpp", "#include \"console/color.h\"\n#include \"api/decode.h\"\n");
  dir.write("src/commands/run.cpp",
            "#include \"cli/parse.h\"\n#include \"clock.h\"\n#include \"generated_key.h\"\n#include "
            "\"gadgets/x.h\"\n");
  dir.write("src/clock.h", "");
  dir.write("src/gadgets/x.cpp", "#include \"core/clock.h\"\n");
  dir.write("src/main.cpp", "#include \"cli/execute.h\"\n#include \"core/context.h\"\n");
  std::vector<std::string> found = includesAgainstTheOrder(fs::path(dir.file("src")));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "commands/run.cpp:1 includes cli/parse.h",
                       "commands/run.cpp:2 includes clock.h",
                       "commands/run.cpp:4 includes gadgets/x.h",
                       "config/config.cpp:2 includes api/decode.h",
                       "core/system.cpp:3 includes api/client.h",
                       "gadgets/x.cpp:1 includes core/clock.h",
                   }));
}

}  // namespace
}  // namespace kest
