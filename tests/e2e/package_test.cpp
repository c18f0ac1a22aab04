// The Debian package installed as a user installs it: given a built .deb in KEST_TEST_DEB (as
// scripts/test gives it) and root, it is installed, its program, manual page and bash completion
// are used, and removing and purging it leaves none of its files behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "run_binary.h"

namespace kest {
namespace {

using testing::RunResult;

RunResult run(const std::string& program, const std::vector<std::string>& args) {
  testing::RunOptions options;
  options.program = program;
  options.args = args;
  options.env = {{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
                 {"LANG", "C.UTF-8"},
                 {"HOME", "/root"},
                 {"DEBIAN_FRONTEND", "noninteractive"}};
  options.timeout = std::chrono::seconds(120);
  return testing::runProgram(options);
}

bool installed() {
  RunResult r = run("dpkg-query", {"-W", "-f=${Status}", "kest-container"});
  return r.exitCode == 0 && r.out.find("install ok installed") != std::string::npos;
}

// The files (not directories) the package holds, as absolute paths.
std::vector<std::string> packageFiles(const std::string& deb) {
  RunResult list = run("dpkg-deb", {"-c", deb});
  std::vector<std::string> files;
  std::istringstream lines(list.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == 'd') continue;  // a directory; others may own it
    std::size_t at = line.find(" ./");
    if (at == std::string::npos) continue;
    std::string path = line.substr(at + 2);
    if (std::size_t arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
    files.push_back(path);
  }
  return files;
}

// Purges the package when a test ends early, so the machine is left as it was found.
struct PurgeAtEnd {
  ~PurgeAtEnd() {
    if (installed()) run("dpkg", {"--purge", "kest-container"});
  }
};

TEST(DebianPackage, InstallsWorksAndLeavesNothingBehind) {
  const char* debEnv = std::getenv("KEST_TEST_DEB");
  if (debEnv == nullptr || *debEnv == '\0')
    GTEST_SKIP() << "KEST_TEST_DEB names no package (scripts/test sets it)";
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  const std::string deb = std::filesystem::absolute(debEnv).string();
  ASSERT_TRUE(std::filesystem::exists(deb)) << deb;
  if (installed()) GTEST_SKIP() << "kest-container is already installed on this machine: not disturbing it";

  const std::vector<std::string> files = packageFiles(deb);
  ASSERT_FALSE(files.empty()) << "dpkg-deb -c listed nothing";
  EXPECT_NE(std::find(files.begin(), files.end(), "/usr/bin/kest-container"), files.end());

  PurgeAtEnd purge;
  RunResult install = run("dpkg", {"-i", deb});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  RunResult version = run("/usr/bin/kest-container", {"version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out.rfind("kest-container v", 0), 0u) << version.out;

  // The package manager updates a packaged tool, not the tool itself: nothing is downloaded.
  RunResult update = run("/usr/bin/kest-container", {"update"});
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_NE(
      update.out.find("  ✕ /usr/bin/kest-container thuộc gói kest-container của trình quản lý gói hệ thống; "
                      "cập nhật bằng: sudo apt update && sudo apt install --only-upgrade kest-container\n"),
      std::string::npos)
      << update.out;
  EXPECT_EQ(update.out.find("Đang tải"), std::string::npos) << update.out;

  RunResult page = run("man", {"-w", "kest-container-deploy"});
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.out, "/usr/share/man/man1/kest-container-deploy.1.gz\n");

  // bash-completion loads the installed file on demand, as for a user's first Tab.
  const std::string program = R"(
source /usr/share/bash-completion/bash_completion
_completion_loader kest-container
spec=$(complete -p kest-container) || exit 3
function=${spec#*-F }
function=${function%% *}
COMP_WORDS=(kest-container de)
COMP_CWORD=1
COMP_LINE='kest-container de'
COMP_POINT=${#COMP_LINE}
"$function" kest-container de kest-container
printf '%s\n' "${COMPREPLY[@]}" | sort
)";
  RunResult completion = run("bash", {"--norc", "--noprofile", "-c", program});
  EXPECT_EQ(completion.exitCode, 0) << completion.err;
  EXPECT_EQ(completion.out, "deploy\ndestroy\n") << completion.err;

  RunResult remove = run("dpkg", {"-r", "kest-container"});
  EXPECT_EQ(remove.exitCode, 0) << remove.out << remove.err;
  RunResult purged = run("dpkg", {"--purge", "kest-container"});
  EXPECT_EQ(purged.exitCode, 0) << purged.out << purged.err;
  EXPECT_FALSE(installed());
  for (const std::string& file : files) {
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file, ec))) << file << " is left";
  }
}

}  // namespace
}  // namespace kest
