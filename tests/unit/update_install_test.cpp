// What `update` checks and keeps around the replacement itself: that a download is a program for
// this machine, whether a package manager owns the installed tool, the previous program kept as
// "<path>.old" and `update --rollback` putting it back.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/update.h"
#include "core/version.h"
#include "fake_context.h"
#include "test_elf.h"
#include "test_files.h"
#include "update/executable_format.h"
#include "update/package_owner.h"
#include "update/replace_executable.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::elfProgram;
using testing::ElfShape;
using testing::readFile;
using Args = std::vector<std::string>;

using testing::exited;

// Hand-built ELF images and scripted process results take the place of real downloads, dpkg-query
// and sudo. The format check, the package lookup and the held copy of the previous program are
// first tested one by one; RollbackTest then drives runRollback, whose options and fake process
// handler decide who owns the tool and how each child process answers. File contents are compared
// as well as messages, because a refusal must leave both programs untouched and a rollback must
// lose neither.
TEST(ExecutableFormat, OnlyA64BitExecutableForTheMachinesProcessorPasses) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string arch;
    std::string error;  // empty: accepted
  };
  // Machine 62 is amd64 and 183 is arm64; types 1, 2 and 4 are object file, fixed-address
  // executable and core dump. The 40-byte case keeps the ELF magic but is shorter than the 64-byte
  // header, so it gets the same answer as a file that is no ELF at all.
  const std::vector<Case> cases = {
      {"pie for amd64", elfProgram({}), "amd64", ""},
      {"static executable", elfProgram({.type = 2}), "amd64", ""},
      {"arm64 build", elfProgram({.machine = 183}), "arm64", ""},
      {"amd64 build on arm64", elfProgram({}), "arm64",
       "an executable for another processor (ELF machine 62), not arm64"},
      {"arm64 build on amd64", elfProgram({.machine = 183}), "amd64",
       "an executable for another processor (ELF machine 183), not amd64"},
      {"shell script", "#!/bin/sh\necho kest-container v9.9.9\n", "amd64", "not an ELF executable"},
      {"zeros", std::string(4096, '\0'), "amd64", "not an ELF executable"},
      {"empty", "", "amd64", "not an ELF executable"},
      {"header cut short", elfProgram({}).substr(0, 40), "amd64", "not an ELF executable"},
      {"32-bit", elfProgram({.elfClass = 1}), "amd64", "not a 64-bit little-endian ELF executable"},
      {"object file", elfProgram({.type = 1}), "amd64", "an ELF file that is not an executable"},
      {"core dump", elfProgram({.type = 4}), "amd64", "an ELF file that is not an executable"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Each case overwrites the same file, so only the bytes and the architecture differ between
    // checks.
    const std::string path = dir.write("program", c.bytes);
    Status status = checkExecutableFormat(path, c.arch);
    if (c.error.empty()) {
      EXPECT_TRUE(status) << c.name << ": " << status.error().message;
    } else {
      // This has to stop the test: the next line reads the error, which an accepted file does not
      // have.
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error().message, c.error) << c.name;
    }
  }
  // A file that is not there is a failure too, not an acceptance; the message is left open.
  EXPECT_FALSE(checkExecutableFormat(dir.file("missing"), "amd64"));
}

// The name ends at the first colon or comma, which drops an architecture suffix and further
// owners: "kest-container:amd64: /usr/bin/..." gives "kest-container" and "one, two: ..." gives
// "one". Diversion lines are passed over in favour of a later line. The last case also starts with
// a word and a colon, yet what follows is not a path, so it names no package.
TEST(PackageOwner, ThePackageNameFromDpkgQueryAnswers) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"kest-container: /usr/bin/kest-container\n", "kest-container"},
      {"kest-container:amd64: /usr/bin/kest-container\n", "kest-container"},
      {"one, two: /usr/bin/kest-container\n", "one"},
      {"diversion by other from: /usr/bin/kest-container\ndiversion by other to: /usr/bin/x\n"
       "kest-container: /usr/bin/kest-container\n",
       "kest-container"},
      {"", std::nullopt},
      {"dpkg-query: no path found matching pattern /tmp/x\n", std::nullopt},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(packageFromSearchOutput(output), expected) << output;
}

TEST(PackageOwner, AsksDpkgQueryAndTreatsAFailureAsNoPackage) {
  testing::FakeWorld world;
  // Only this exact command line gets an answer with exit code 0, so the test also pins the
  // arguments and the path passed to dpkg-query.
  world.procs.handler = [](const ProcessSpec& spec) {
    if (spec.argv == Args{"dpkg-query", "-S", "/usr/bin/kest-container"}) {
      return exited(0, "kest-container: /usr/bin/kest-container\n");
    }
    return exited(1, "dpkg-query: no path found matching pattern\n");
  };
  EXPECT_EQ(owningPackage(world.ctx, "/usr/bin/kest-container"), "kest-container");
  EXPECT_EQ(owningPackage(world.ctx, "/home/u/bin/kest-container"), std::nullopt);
  world.procs.handler = [](const ProcessSpec&) { return ProcessResult{}; };  // no dpkg at all
  EXPECT_EQ(owningPackage(world.ctx, "/usr/bin/kest-container"), std::nullopt);
}

TEST(PreviousProgram, BecomesDotOldOnlyWhenKept) {
  testing::TempDir dir;
  const std::string target = dir.write("kest-container", "current", 0755);
  dir.write("kest-container.old", "older");
  {
    // The inner scope ends the holder's life without keep(), so its cleanup has run before the
    // checks below.
    auto held = PreviousProgram::hold(target);
    ASSERT_TRUE(held) << held.error().message;
    // Not kept (the replacement failed): the earlier ".old" stays, nothing else is left.
  }
  EXPECT_EQ(readFile(target + ".old"), "older");
  EXPECT_FALSE(fs::exists(target + ".old.partial"));

  // The hold must come before the replacement: afterwards the target already reads "next" and
  // "current" could no longer be saved from it. keep() comes last, and only then does "current"
  // take the place of "older".
  auto held = PreviousProgram::hold(target);
  ASSERT_TRUE(held);
  dir.write("next", "next", 0755);
  ASSERT_TRUE(replaceExecutable(dir.file("next"), target));
  ASSERT_TRUE(held->keep());
  EXPECT_EQ(readFile(target), "next");
  EXPECT_EQ(readFile(target + ".old"), "current");
  EXPECT_FALSE(fs::exists(target + ".old.partial"));
}

// `update --rollback` on a stand-in for the installed tool.
class RollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built for the architecture the tests are compiled for, so the format check passes on either
    // processor. The "new" argument makes the bytes differ from the "old" image, which lets the
    // tests tell which program is where.
    installed = dir.write("bin/kest-container",
                          elfProgram({.machine = testing::elfMachineOf(kBuildArch)}, "new"), 0755);
    options.executablePath = [this]() -> Result<std::string> { return installed; };
    // Reads the fixture's field at call time, so a test can assign an owner after SetUp and before
    // the rollback.
    options.packageOwner = [this](Context&, const std::string&) { return owner; };
    // The version answer depends on the path alone, not on which program lies there. Commands not
    // expected here end with 127, the shell's code for a command not found.
    world.procs.handler = [this](const ProcessSpec& spec) {
      if (spec.argv == Args{installed, "version"}) return exited(0, "kest-container v1.0.0 (linux/amd64)\n");
      if (!spec.argv.empty() && spec.argv[0] == "sudo") return sudoAnswer(spec);
      return exited(127);
    };
  }
  std::string header() const {
    return "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: v" + std::string(kVersion) + "\n\n";
  }

  testing::TempDir dir;
  testing::FakeWorld world;
  SelfUpdateOptions options;
  std::optional<std::string> owner;
  // sudo fails unless a test says otherwise, so a rollback that succeeds with this default did not
  // get there through sudo.
  std::function<ProcessResult(const ProcessSpec&)> sudoAnswer = [](const ProcessSpec&) { return exited(1); };
  std::string installed;
};

TEST_F(RollbackTest, SwapsTheProgramWithTheOneTheLastUpdateReplaced) {
  // Read before the rollback, since the same path holds the other program afterwards.
  const std::string newer = readFile(installed);
  const std::string older = elfProgram({.machine = testing::elfMachineOf(kBuildArch)}, "old");
  dir.write("bin/kest-container.old", older, 0755);

  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Ok);

  EXPECT_EQ(world.out(),
            header() + "  Khôi phục: " + installed + ".old → " + installed +
                "\n\n  ✓ Đã khôi phục phiên bản trước!\n\n  kest-container v1.0.0 (linux/amd64)\n\n");
  EXPECT_EQ(readFile(installed), older);
  EXPECT_EQ(readFile(installed + ".old"), newer);
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // A second rollback undoes the first.
  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Ok);
  EXPECT_EQ(readFile(installed), newer);
  EXPECT_EQ(readFile(installed + ".old"), older);
}

// The three refusals build on one directory: no ".old", then one that is a script, then a package
// owner on top of it.
TEST_F(RollbackTest, RefusalsLeaveEverythingAsItWas) {
  const std::string current = readFile(installed);
  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Failed);
  EXPECT_EQ(world.out(), header() + "  ✕ Không có phiên bản trước để khôi phục: " + installed + ".old\n");

  dir.write("bin/kest-container.old", "#!/bin/sh\necho hi\n", 0755);
  world.term.stdoutText.clear();
  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Failed);
  EXPECT_EQ(world.out(),
            header() + "  ✕ Phiên bản trước không chạy được trên máy này: not an ELF executable\n");

  // The unusable ".old" is still in place, yet only the package message is expected, so ownership
  // is checked before the format of the previous program.
  owner = "kest-container";
  world.term.stdoutText.clear();
  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Failed);
  EXPECT_EQ(world.out(),
            header() + "  ✕ " + installed +
                " thuộc gói kest-container của trình quản lý gói hệ thống; cập nhật bằng: sudo apt "
                "update && sudo apt install --only-upgrade kest-container\n");
  EXPECT_EQ(readFile(installed), current);
  EXPECT_EQ(readFile(installed + ".old"), "#!/bin/sh\necho hi\n");
}

TEST_F(RollbackTest, ThroughSudoTheProgramsAlsoChangePlaces) {
  dir.write("bin/kest-container.old", elfProgram({.machine = testing::elfMachineOf(kBuildArch)}, "old"),
            0755);
  // The direct replacement fails with a permission error, which sends the rollback to sudo.
  options.replace = [](const std::string& source, const std::string& target) -> Status {
    return Error{"rename " + source + " " + target + ": Permission denied"};
  };
  // These sudo commands succeed without touching a file, so the test can judge only the commands
  // and their order, not the contents.
  sudoAnswer = [](const ProcessSpec&) { return exited(0); };

  EXPECT_EQ(runRollback(world.ctx, options), Outcome::Ok);

  std::vector<Args> calls;
  for (const auto& call : world.procs.calls) calls.push_back(call.argv);
  const std::string old = installed + ".old";
  // The order keeps both programs. The old one is first copied to ".old.new", because the ln that
  // follows makes ".old" a second name for the installed program and would otherwise drop the only
  // copy. The mv then puts the old program under the installed name while ".old" still holds the
  // newer one. The final version call runs without sudo.
  EXPECT_EQ(calls, (std::vector<Args>{{"sudo", "cp", old, old + ".new"},
                                      {"sudo", "ln", "-f", installed, old},
                                      {"sudo", "mv", "-f", old + ".new", installed},
                                      {"sudo", "chmod", "+x", installed},
                                      {installed, "version"}}));
}

}  // namespace
}  // namespace kest
