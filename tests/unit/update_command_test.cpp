// update against a loopback download site: the release is fetched into a temporary file,
// checked against its published SHA-256 and installed over a stand-in for the running
// executable (a file in a temporary directory, never the test program itself).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/version.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "loopback_server.h"
#include "test_files.h"
#include "update/self_update.h"
#include "update/sha256.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The build's own platform and version, as the command reads them.
const std::string kVersionText = "v" + std::string(Version);
const std::string kReleaseName = "kest-container-" + std::string(BuildOS) + "-" + std::string(BuildArch);
const std::string kReleasePath = "/cli/" + kReleaseName;
const std::string kDigestPath = kReleasePath + ".sha256";
const std::string kHeader = "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: " + kVersionText +
                            "\n  OS/Arch: " + std::string(BuildOS) + "/" + std::string(BuildArch) +
                            "\n\n  Đang tải: " + kReleaseName + " (HTTPS)\n";

ProcessResult exited(int code, std::string output = {}) {
  ProcessResult r;
  r.started = true;
  r.exitCode = code;
  r.output = std::move(output);
  return r;
}

class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    root = scratch.path();
    fs::create_directories(root + "/tmp");
    fs::create_directories(root + "/bin");
    installed = root + "/bin/kest-container";
    std::ofstream(installed) << "old program";
    fs::permissions(installed, fs::perms(0755));

    world.env.vars["KEST_DOWNLOAD_BASE_URL"] = server.url();
    world.env.vars["TMPDIR"] = root + "/tmp";
    options.executablePath = [this]() -> Result<std::string> { return installed; };
    // The installed program answers `version`; sudo refuses unless a test says otherwise.
    world.procs.handler = [this](const ProcessSpec& spec) {
      if (spec.argv == Args{installed, "version"}) return exited(0, "kest-container v9.9.9 (linux/amd64)\n");
      if (!spec.argv.empty() && spec.argv[0] == "sudo") return sudoAnswer(spec);
      return exited(127);
    };
  }

  // Publishes a release and its digest file.
  void publish(const std::string& release, const std::string& digestFile) {
    server.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    server.on("GET", kDigestPath, testing::ScriptedReply{200, digestFile, "text/plain"});
  }
  void publish(const std::string& release) {
    publish(release, sha256Hex(release) + "  " + kReleaseName + "\n");
  }

  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/tmp")) names.push_back(entry.path().string());
    return names;
  }
  std::vector<Args> calls() const {
    std::vector<Args> out;
    for (const auto& call : world.procs.calls) out.push_back(call.argv);
    return out;
  }

  testing::LoopbackServer server;
  testing::FakeWorld world;
  SelfUpdateOptions options;
  std::function<ProcessResult(const ProcessSpec&)> sudoAnswer = [](const ProcessSpec&) { return exited(1); };
  testing::TempDir scratch;
  std::string root;
  std::string installed;
};

TEST_F(UpdateCommandTest, InstallsTheVerifiedReleaseAndShowsItsVersion) {
  const std::string release = "#!/bin/sh\necho new release\n";
  publish(release);

  selfUpdate(world.ctx, options);

  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
  EXPECT_EQ(readFile(installed), release);
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(calls(), (std::vector<Args>{{installed, "version"}}));
  // A download carries no credentials of the API.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.hasHeader("Authorization"));
  ASSERT_EQ(server.requestsTo("GET", kDigestPath).size(), 1u);
}

TEST_F(UpdateCommandTest, RunTwiceDownloadsAndInstallsTheSameReleaseTwice) {
  publish("release one");
  selfUpdate(world.ctx, options);
  std::ofstream(installed) << "changed in between";
  selfUpdate(world.ctx, options);

  EXPECT_EQ(server.requestsTo("GET", kReleasePath).size(), 2u);
  EXPECT_EQ(readFile(installed), "release one");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(UpdateCommandTest, FollowsRedirectsOfTheDownloadSite) {
  const std::string release(3 * 1048576 + 1, 'x');
  server.on("GET", kReleasePath, testing::ScriptedReply{302, "", "text/plain", {{"Location", "/files/v9"}}});
  server.on("GET", "/files/v9", testing::ScriptedReply{200, release, "application/octet-stream"});
  server.on("GET", kDigestPath, testing::ScriptedReply{200, sha256Hex(release) + "\n", "text/plain"});

  selfUpdate(world.ctx, options);

  EXPECT_NE(world.out().find("  Đã tải: 3.0 MB\n"), std::string::npos) << world.out();
  EXPECT_EQ(readFile(installed), release);
}

// The download through a fake transport in the Context, no network: the release arrives in
// pieces that are written in order; a reply whose reading fails after some pieces is never
// installed and leaves no file behind.
TEST_F(UpdateCommandTest, TheDownloadGoesThroughTheContextsTransport) {
  auto http = std::make_shared<testing::FakeTransport>();
  world.ctx.http = http;
  const std::vector<std::string> pieces = {"#!/bin/sh\n", "echo piece", "wise\n"};
  const std::string release = pieces[0] + pieces[1] + pieces[2];
  http->stream("GET", kReleasePath, 200, "application/octet-stream", pieces);
  http->reply("GET", kDigestPath, 200, sha256Hex(release) + "  kest-container-linux-amd64\n");

  selfUpdate(world.ctx, options);

  EXPECT_NE(world.out().find("  ✓ Cập nhật thành công!"), std::string::npos) << world.out();
  EXPECT_EQ(readFile(installed), release);
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kReleasePath, "GET " + kDigestPath}));
  for (const auto& request : http->requests) {
    EXPECT_EQ(request.timeout, kDownloadTimeLimit);
    EXPECT_TRUE(request.headers.empty());
  }
  EXPECT_EQ(server.requestCount(), 0u);

  auto cut = std::make_shared<testing::FakeTransport>();
  world.ctx.http = cut;
  world.term.stdoutText.clear();
  std::ofstream(installed) << "old program";
  cut->stream("GET", kReleasePath, 200, "application/octet-stream", {pieces[0]},
              "transfer closed with 15 bytes remaining to read");
  selfUpdate(world.ctx, options);
  EXPECT_EQ(world.out(), kHeader + "  ✕ Lỗi ghi file: transfer closed with 15 bytes remaining to read\n");
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(cut->calls(), (std::vector<std::string>{"GET " + kReleasePath}));
}

TEST_F(UpdateCommandTest, DownloadedSizeInMegabytesWithOneDecimal) {
  struct Case {
    size_t bytes;
    std::string shown;
  };
  // 1.25 MB is exact in binary and rounds half to even, as printf does.
  for (const Case& c : {Case{12 * 1048576, "12.0"}, Case{1310720, "1.2"}, Case{1048575, "1.0"}}) {
    SCOPED_TRACE(c.shown);
    world.term.stdoutText.clear();
    publish(std::string(c.bytes, 'k'));
    selfUpdate(world.ctx, options);
    EXPECT_NE(world.out().find("\n  Đã tải: " + c.shown + " MB\n"), std::string::npos) << world.out();
  }
}

TEST_F(UpdateCommandTest, DownloadFailuresEndBeforeAnythingIsInstalled) {
  server.on("GET", kReleasePath, testing::ScriptedReply{404, "not here", "text/plain"});

  selfUpdate(world.ctx, options);

  EXPECT_EQ(world.out(), kHeader + "  ✕ Tải thất bại: HTTP 404\n");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_TRUE(server.requestsTo("GET", kDigestPath).empty());
  EXPECT_TRUE(world.procs.calls.empty());
}

TEST_F(UpdateCommandTest, NoConnectionIsADownloadFailure) {
  int closedPort = 0;
  {
    testing::LoopbackServer gone;
    closedPort = gone.port();
  }
  world.env.vars["KEST_DOWNLOAD_BASE_URL"] = "http://127.0.0.1:" + std::to_string(closedPort);

  selfUpdate(world.ctx, options);

  EXPECT_EQ(world.out().rfind(kHeader + "  ✕ Tải thất bại: ", 0), 0u) << world.out();
  EXPECT_EQ(world.out().find("HTTP ", kHeader.size()), std::string::npos) << world.out();
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
}

TEST_F(UpdateCommandTest, ABodyCutShortByTheTimeLimitIsAWriteError) {
  testing::ScriptedReply stalled{200, std::string(4096, 'x'), "application/octet-stream"};
  stalled.bodyStall = std::chrono::milliseconds(3000);
  server.on("GET", kReleasePath, stalled);
  options.timeLimit = std::chrono::milliseconds(500);

  selfUpdate(world.ctx, options);

  EXPECT_EQ(world.out().rfind(kHeader + "  ✕ Lỗi ghi file: ", 0), 0u) << world.out();
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
}

TEST_F(UpdateCommandTest, AReleaseThatDoesNotMatchItsDigestIsNeverInstalled) {
  const std::string release = "the real release";
  struct Case {
    std::string name;
    testing::ScriptedReply digest;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"mismatch",
       {200, sha256Hex("something else") + "  " + kReleaseName + "\n", "text/plain"},
       "  ✕ Checksum SHA-256 không khớp, file tải về bị hỏng hoặc bị thay đổi\n"},
      {"digest missing", {404, "no digest", "text/plain"}, "  ✕ Không tải được checksum: HTTP 404\n"},
      {"digest empty", {200, "", "text/plain"}, "  ✕ Checksum không hợp lệ: empty digest file\n"},
      {"not a digest",
       {200, "<html>mirror error page</html>\n", "text/html"},
       "  ✕ Checksum không hợp lệ: not a SHA-256 digest\n"},
      {"digest of another hash",
       {200, std::string(40, 'a') + "  " + kReleaseName + "\n", "text/plain"},
       "  ✕ Checksum không hợp lệ: not a SHA-256 digest\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.term.stdoutText.clear();
    server.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    server.on("GET", kDigestPath, c.digest);

    selfUpdate(world.ctx, options);

    EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n" + c.line);
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_TRUE(world.procs.calls.empty());
  }
}

TEST_F(UpdateCommandTest, AnUppercaseDigestIsAccepted) {
  const std::string release = "release";
  std::string digest = sha256Hex(release);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(release, digest + "\n");

  selfUpdate(world.ctx, options);

  EXPECT_EQ(readFile(installed), release);
}

TEST_F(UpdateCommandTest, PlatformsWithoutAReleaseAreRefused) {
  for (auto [os, arch] : {std::pair{"linux", "386"}, std::pair{"darwin", "arm64"}}) {
    world.term.stdoutText.clear();
    options.os = os;
    options.arch = arch;
    selfUpdate(world.ctx, options);
    const std::string platform = std::string(os) + "/" + arch;
    EXPECT_EQ(world.out(), "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: " + kVersionText +
                               "\n  OS/Arch: " + platform + "\n\n  ✕ Không hỗ trợ OS/Arch: " + platform +
                               "\n");
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UpdateCommandTest, Arm64DownloadsItsOwnRelease) {
  options.arch = "arm64";
  server.on("GET", "/cli/kest-container-linux-arm64",
            testing::ScriptedReply{200, "arm release", "application/octet-stream"});
  server.on("GET", "/cli/kest-container-linux-arm64.sha256",
            testing::ScriptedReply{200, sha256Hex("arm release"), "text/plain"});

  selfUpdate(world.ctx, options);

  EXPECT_NE(world.out().find("  Đang tải: kest-container-linux-arm64 (HTTPS)\n"), std::string::npos);
  EXPECT_EQ(readFile(installed), "arm release");
}

TEST_F(UpdateCommandTest, UnknownExecutablePathEndsAndRemovesTheDownload) {
  publish("release");
  options.executablePath = []() -> Result<std::string> {
    return Error{"readlink /proc/self/exe: No such file"};
  };

  selfUpdate(world.ctx, options);

  EXPECT_EQ(
      world.out(),
      kHeader +
          "  Đã tải: 0.0 MB\n  ✕ Không tìm được binary hiện tại: readlink /proc/self/exe: No such file\n");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(UpdateCommandTest, TempFileThatCannotBeCreatedEndsTheCommand) {
  world.env.vars["TMPDIR"] = root + "/no-such-dir";

  selfUpdate(world.ctx, options);

  EXPECT_EQ(world.out(), kHeader + "  ✕ Không tạo được temp file: open " + root +
                             "/no-such-dir/kest-container-update-XXXXXX: No such file or directory\n");
  EXPECT_EQ(server.requestCount(), 0u);
}

// The sudo fallback, with the direct replacement made to fail (the tests run as root, for
// whom every directory is writable) and sudo answered by the fake process runner.
class UpdateSudoTest : public UpdateCommandTest {
 protected:
  void SetUp() override {
    UpdateCommandTest::SetUp();
    options.replace = [](const std::string& source, const std::string& target) -> Status {
      return Error{"rename " + source + " " + target + ": Permission denied"};
    };
    publish("new release");
  }
  // The temporary file the fallback was given, from the first sudo call.
  std::string tempPath() const {
    for (const auto& call : world.procs.calls) {
      if (call.argv.size() >= 3 && call.argv[0] == "sudo") return call.argv[2];
    }
    return {};
  }
};

TEST_F(UpdateSudoTest, CopiesBesideTheExecutableAndRenamesItThroughSudo) {
  sudoAnswer = [](const ProcessSpec&) { return exited(0); };

  selfUpdate(world.ctx, options);

  const std::string temp = tempPath();
  ASSERT_EQ(temp.rfind(root + "/tmp/kest-container-update-", 0), 0u) << temp;
  const std::string beside = root + "/bin/" + fs::path(temp).filename().string();
  EXPECT_EQ(calls(), (std::vector<Args>{{"sudo", "cp", temp, beside},
                                        {"sudo", "mv", "-f", beside, installed},
                                        {"sudo", "chmod", "+x", installed},
                                        {installed, "version"}}));
  // sudo asks for the password on the terminal.
  EXPECT_EQ(world.procs.calls[0].input, ProcessSpec::Input::Inherit);
  EXPECT_EQ(world.procs.calls[0].output, ProcessSpec::Output::Inherit);
  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(UpdateSudoTest, RefusedSudoKeepsTheDownloadForTheSuggestedCommand) {
  selfUpdate(world.ctx, options);

  const std::string temp = tempPath();
  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " + temp + " " +
                             installed + "\n");
  EXPECT_EQ(tempFiles(), std::vector<std::string>{temp});
  EXPECT_EQ(readFile(temp), "new release");
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms(0755));
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(UpdateSudoTest, AFailedRenameRemovesTheCopyBesideTheExecutable) {
  sudoAnswer = [](const ProcessSpec& spec) { return exited(spec.argv[1] == "mv" ? 1 : 0); };

  selfUpdate(world.ctx, options);

  const std::string temp = tempPath();
  const std::string beside = root + "/bin/" + fs::path(temp).filename().string();
  EXPECT_EQ(calls(), (std::vector<Args>{{"sudo", "cp", temp, beside},
                                        {"sudo", "mv", "-f", beside, installed},
                                        {"sudo", "rm", "-f", beside}}));
  EXPECT_NE(world.out().find("  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " + temp + " " +
                             installed + "\n"),
            std::string::npos)
      << world.out();
  EXPECT_EQ(tempFiles(), std::vector<std::string>{temp});
}

TEST_F(UpdateSudoTest, MissingSudoIsReportedWithItsStartError) {
  sudoAnswer = [](const ProcessSpec&) {
    ProcessResult r;
    r.startError = "exec: \"sudo\": No such file or directory";
    return r;
  };

  selfUpdate(world.ctx, options);

  EXPECT_NE(
      world.out().find("  ✕ Cập nhật thất bại: exec: \"sudo\": No such file or directory\n  Thử: sudo cp "),
      std::string::npos)
      << world.out();
}

}  // namespace
}  // namespace kest
