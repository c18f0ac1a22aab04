// The pieces of update: release names and addresses, versions and the signature's trusted
// comment, the published digest, SHA-256 and the replacement of an installed program.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "fake_context.h"
#include "test_files.h"
#include "update/release_digest.h"
#include "update/release_name.h"
#include "update/release_version.h"
#include "update/replace_executable.h"
#include "update/sha256.h"
#include "update/trusted_comment.h"

// Checks each step between finding a newer release and having it installed, one step at a time and
// without a network. The name, address, version, comment and digest tests pass text to pure
// functions, while the hashing and replacement tests work on real files in temporary directories
// that remove themselves. The last tests replace a target by plain rename, then across file
// systems while it is being executed, then with a failure. Helpers report a failed setup through
// an empty path or a pid of -1, which a test has to check before relying on them.
extern char** environ;

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of its statement, so the content is flushed and
// closed before the mode is set. Setting the mode explicitly makes it independent of the umask.
void writeFile(const std::string& path, const std::string& content, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
}

// The directory exists as long as the object does and is removed with whatever is left in it.
// Removal errors are dropped, because a destructor must not throw.
struct ScratchDir {
  std::string path;
  explicit ScratchDir(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/kest-release-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the path is taken from the pattern only
    // after success and stays empty otherwise.
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  // Directory iteration has no defined order, so the names are sorted to compare with a fixed
  // list. Comparing the whole list also catches a leftover temporary file.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ReleaseName, KnownPlatformsOnly) {
  EXPECT_EQ(releaseFileName("linux", "amd64"), "kest-container-linux-amd64");
  EXPECT_EQ(releaseFileName("linux", "arm64"), "kest-container-linux-arm64");
  EXPECT_EQ(releaseFileName("linux", "386"), std::nullopt);
  EXPECT_EQ(releaseFileName("linux", "unknown"), std::nullopt);
  EXPECT_EQ(releaseFileName("darwin", "amd64"), std::nullopt);
}

// An empty variable counts as unset. Both trailing slashes go, so that joining "/cli/" yields no
// doubled slash.
TEST(ReleaseName, DownloadSiteFromTheEnvironmentOrBuiltIn) {
  testing::FakeEnvironment env;
  EXPECT_EQ(downloadBaseURL(env), std::string(settings::kDownloadBaseURL));
  env.vars["KEST_DOWNLOAD_BASE_URL"] = "";
  EXPECT_EQ(downloadBaseURL(env), std::string(settings::kDownloadBaseURL));
  env.vars["KEST_DOWNLOAD_BASE_URL"] = "http://mirror.test:8080//";
  EXPECT_EQ(downloadBaseURL(env), "http://mirror.test:8080");
  EXPECT_EQ(releaseURL(downloadBaseURL(env), "kest-container-linux-amd64"),
            "http://mirror.test:8080/cli/kest-container-linux-amd64");
}

// Semantic versioning's own example of precedence, oldest first, with numbers of several digits.
TEST(ReleaseVersion, ComparesByPrecedence) {
  const std::vector<std::string> ordered = {
      "0.0.1",      "0.9.9",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.1",      "1.2.1",        "1.9.0",         "1.10.0",        "2.0.0-rc.1",
      "2.0.0",      "10.0.0",
  };
  // Compares all 17 by 17 pairs, so each pair is tried in both directions and each version against
  // itself. With i = 6 and j = 7, beta.2 must come before beta.11, which fails if numeric
  // identifiers are compared as text.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    auto a = parseReleaseVersion(ordered[i]);
    ASSERT_TRUE(a) << ordered[i];
    for (std::size_t j = 0; j < ordered.size(); ++j) {
      auto b = parseReleaseVersion(ordered[j]);
      const int order = compareReleaseVersions(*a, *b);
      EXPECT_EQ(order < 0, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(order == 0, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
  // A leading "v" and build metadata change nothing.
  EXPECT_EQ(compareReleaseVersions(*parseReleaseVersion("v1.2.1+build.7"), *parseReleaseVersion("1.2.1")), 0);
  // The last entry is 2 to the power 64, one more than an unsigned 64-bit number holds, so it must
  // be refused and not wrap round to 0.0.0.
  for (const char* bad :
       {"", "v", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3-é", " 1.2.3", "-1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parseReleaseVersion(bad)) << bad;
  }
}

TEST(TrustedComment, NamesTheFileAndTheVersion) {
  auto claim =
      parseTrustedComment("timestamp:1700000000\tfile:kest-container-linux-amd64\tversion:1.3.0\thashed");
  ASSERT_TRUE(claim) << claim.error().message;
  EXPECT_EQ(claim->file, "kest-container-linux-amd64");
  EXPECT_EQ(claim->versionText, "1.3.0");
  EXPECT_EQ(claim->version.minor, 3u);
  // minisign's own default comment names no version: such a signature is refused.
  auto plain = parseTrustedComment("timestamp:1700000000\tfile:kest-container-linux-amd64\thashed");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "the trusted comment names no version");
  // A key is matched whole: "filename:" is no "file:".
  auto other = parseTrustedComment("filename:x\tversion:1.0.0");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "the trusted comment names no file");
}

TEST(ReleaseDigest, FirstWordOfTheDigestFile) {
  const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string text;
    std::string expected;  // empty: an error
  };
  // The digest is exactly 64 hex digits: dropping one (63) or adding one (65) is an error. Upper
  // case is accepted but returned in lower case, so callers can compare digests as plain strings.
  const Case cases[] = {
      {hex + "  kest-container-linux-amd64\n", hex},
      {hex, hex},
      {"\n\t " + hex + "\r\n", hex},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD *file", hex},
      {"", ""},
      {"   \n", ""},
      {hex.substr(1), ""},
      {hex + "0", ""},
      {"g" + hex.substr(1), ""},
      {"sha256:" + hex, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto digest = parseReleaseDigest(c.text);
    if (c.expected.empty()) {
      EXPECT_FALSE(digest.ok());
    } else {
      ASSERT_TRUE(digest.ok()) << digest.error().message;
      EXPECT_EQ(*digest, c.expected);
    }
  }
  EXPECT_EQ(digestURL("https://get.test/cli/kest-container-linux-amd64"),
            "https://get.test/cli/kest-container-linux-amd64.sha256");
}

TEST(Sha256, KnownDigestsAndFilesReadInPieces) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Larger than one read, and not a multiple of it.
  std::string content;
  // The i / 13 term keeps the bytes from repeating every 256: offset 0 holds 0, while offset 256
  // holds 1792 + 19 = 1811, cut to 19. Pieces read twice or out of order are therefore likely to
  // change the digest.
  for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 7 + i / 13);
  writeFile(dir.path + "/f", content);
  auto digest = sha256FileHex(dir.path + "/f");
  ASSERT_TRUE(digest.ok()) << digest.error().message;
  EXPECT_EQ(*digest, sha256Hex(content));

  auto missing = sha256FileHex(dir.path + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + dir.path + "/none: No such file or directory");
}

TEST(ReplaceExecutable, RenamesOnOneFileSystem) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  writeFile(dir.path + "/new", "new", fs::perms(0755));
  writeFile(dir.path + "/tool", "old", fs::perms(0755));

  ASSERT_TRUE(replaceExecutable(dir.path + "/new", dir.path + "/tool").ok());

  EXPECT_EQ(readFile(dir.path + "/tool"), "new");
  // The rename consumes the source, so the target is the only entry left.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"tool"});
}

// A copy of /bin/sleep started from `path`, killed at the end of the test.
struct RunningProgram {
  pid_t pid = -1;
  explicit RunningProgram(const std::string& path) {
    std::string arg0 = path, arg1 = "30";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // The pid is reset on failure because posix_spawn leaves its value unspecified then.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    // Bounded wait until the child runs the program rather than still starting.
    for (int i = 0; pid > 0 && i < 200; ++i) {
      // Until the exec, the link does not name this program; a failed read gives an empty path and
      // simply means another try. The wait ends after about 200 times 10 ms, or 2 seconds.
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::path(path)) break;
      ::usleep(10000);
    }
  }
  ~RunningProgram() {
    // The guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the test's own process group.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The installed program is running (it is the tool updating itself), so it cannot be opened
// for writing ("Text file busy"): across file systems a copy is written beside it and renamed.
TEST(ReplaceExecutable, AcrossFileSystemsReplacesTheRunningProgram) {
  // /dev/shm is a memory file system, so a rename from there to /tmp fails with EXDEV.
  ScratchDir downloads("/dev/shm");
  // Declared before the running program, so it is destroyed after it: the child is killed and
  // reaped before its directory is removed.
  ScratchDir installed;
  if (downloads.path.empty()) GTEST_SKIP() << "/dev/shm not writable";
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(downloads.path.c_str(), &a), 0);
  ASSERT_EQ(::stat(installed.path.c_str(), &b), 0);
  // On one device the rename would simply succeed and the copying path would go untested.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and /tmp are one file system here";

  const std::string tool = installed.path + "/tool";
  fs::copy_file("/bin/sleep", tool);
  fs::permissions(tool, fs::perms(0755));
  RunningProgram running(tool);
  ASSERT_GT(running.pid, 0);
  std::string release(300000, 'r');
  // The script line is 10 characters and replaces 10, so the size stays 300000.
  release.replace(0, 10, "#!/bin/sh\n");
  writeFile(downloads.path + "/new", release, fs::perms(0600));

  auto status = replaceExecutable(downloads.path + "/new", tool);

  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(readFile(tool), release);
  // The download was written with 0600, so this shows that its mode is not carried over to the
  // installed program.
  EXPECT_EQ(fs::status(tool).permissions(), fs::perms(0755));
  EXPECT_EQ(installed.entries(), std::vector<std::string>{"tool"});
  EXPECT_TRUE(downloads.entries().empty());
}

// A missing parent directory makes the rename fail with ENOENT, not EXDEV, and the error must name
// both paths. The download has to survive.
TEST(ReplaceExecutable, FailureLeavesBothFilesAsTheyWere) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  writeFile(dir.path + "/new", "new");

  auto status = replaceExecutable(dir.path + "/new", dir.path + "/missing-dir/tool");

  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "rename " + dir.path + "/new " + dir.path + "/missing-dir/tool: No such file or directory");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"new"});
}

}  // namespace
}  // namespace kest
