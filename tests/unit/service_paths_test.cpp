// The service's request paths are written in src/api/ alone: every other folder calls the typed
// functions there, so an id is always escaped and a path changed in one place.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kest {
namespace {

namespace fs = std::filesystem;

TEST(ServicePathsTest, NoRequestPathIsWrittenOutsideTheApiFolder) {
  // The first segment of every endpoint the service has, as a path literal starts it.
  const std::vector<std::string> paths = {
      "\"/container-apps", "\"/container-app-plans", "\"/user\"",     "\"/login\"", "\"/payments/",
      "\"/deploy\"",       "\"/metrics\"",           "\"/terminal\"", "\"/scale\"", "\"/env-vars\"",
      "\"/ssl-status\"",   "\"/renew-ssl\"",         "\"/billing\""};
  const fs::path src = fs::path(KEST_SOURCE_DIR) / "src";
  std::vector<std::string> found;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), src);
    if (*relative.begin() == "api") continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      for (const std::string& path : paths) {
        if (line.find(path) != std::string::npos)
          found.push_back(relative.string() + ":" + std::to_string(number));
      }
    }
  }
  EXPECT_GT(files, 100u);  // the tree was read
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace kest
