// gen-docs run as the packaging runs it: every page it writes renders under groff without a
// warning, a directory it cannot write is one red line, and a line without a directory is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cli/command_table.h"
#include "cli/docs_model.h"
#include "run_binary.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// The error_code overload makes a missing or unreadable directory come back as an empty set
// instead of throwing, so the caller's comparison fails with both sets printed.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

// Built from the command tree itself, so a new command is expected here without editing the test.
// Comparing whole sets catches a stray file as well as a missing page.
std::set<std::string> expectedFiles(const std::string& extension) {
  std::set<std::string> names;
  for (const auto& page : docs::pages(commandTree())) names.insert(page.name + extension);
  return names;
}

TEST(GenDocs, WritesAPageForEveryCommandThatGroffRendersCleanly) {
  TempDir home;
  const auto env = testing::baseEnvironment(home.path());
  RunResult r = testing::runBinary({"gen-docs", "--man", "man", "--markdown", "md"}, env, "", home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesIn(home.file("man")), expectedFiles(".1"));
  EXPECT_EQ(filesIn(home.file("md")), expectedFiles(".md"));
  // The expected set comes from the program's own page model, so a mistake there would sit on both
  // sides of the comparisons above. These two literal names do not depend on it.
  EXPECT_TRUE(filesIn(home.file("man")).count("kest-container-completion-bash.1"));
  EXPECT_FALSE(filesIn(home.file("man")).count("kest-container-gen-docs.1"))
      << "a hidden command has no page";

  testing::RunOptions probe;
  probe.program = "groff";
  probe.args = {"--version"};
  probe.env = env;
  // Only whether groff starts matters, not its exit code. The skip comes after the file checks, so
  // those still count on a machine without groff.
  if (!testing::runProgram(probe).started)
    GTEST_SKIP() << "groff is not installed: the pages were not rendered";

  for (const std::string& name : filesIn(home.file("man"))) {
    testing::RunOptions render;
    render.program = "groff";
    // -ww: every warning; -Kutf8: the pages are UTF-8; -P-cbou: plain text, no emphasis codes.
    render.args = {"-ww", "-man", "-Tutf8", "-Kutf8", "-P-cbou", home.file("man/" + name)};
    render.env = env;
    RunResult page = testing::runProgram(render);
    EXPECT_EQ(page.exitCode, 0) << name << ": " << page.err;
    // groff can warn and still exit with 0, so the empty error stream is what proves there were no
    // warnings.
    EXPECT_EQ(page.err, "") << name;
    EXPECT_NE(page.out.find("kest-container"), std::string::npos) << name << ": " << page.out;
    if (name == "kest-container-deploy.1") {
      // Options stay copyable (ASCII hyphens), Vietnamese text stays Vietnamese.
      EXPECT_NE(page.out.find("-t, --tag string"), std::string::npos) << page.out;
      EXPECT_NE(page.out.find("Mặc định: \"latest\""), std::string::npos) << page.out;
      EXPECT_NE(page.out.find("EXIT STATUS"), std::string::npos) << page.out;
    }
  }
}

TEST(GenDocs, ADirectoryItCannotWriteIsOneRedLine) {
  TempDir home;
  // A regular file in the parent's place makes creating taken/man fail even for root, which
  // permission bits would not.
  home.write("taken", "a file, not a directory\n");
  RunResult r = testing::runBinary({"gen-docs", "--man", "taken/man"}, testing::baseEnvironment(home.path()),
                                   "", home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("  ✕ Không ghi được trang hướng dẫn: ", 0), 0u) << r.out;
  // The first newline is also the last character, so there is exactly one line. Empty output would
  // pass here, since npos equals 0 - 1 in size_t; the prefix check above rules that out.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

TEST(GenDocs, WithoutADirectoryTheLineIsRefused) {
  TempDir home;
  RunResult r = testing::runBinary({"gen-docs"}, testing::baseEnvironment(home.path()), "", home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 matches only at the start, so the flag list after the usage line can
  // change freely.
  EXPECT_EQ(r.err.rfind("Error: at least one of the flags in the group [man markdown] is required\n"
                        "Usage:\n  kest-container gen-docs [flags]\n",
                        0),
            0u)
      << r.err;
}

}  // namespace
}  // namespace kest
