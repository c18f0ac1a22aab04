// update against a loopback download site: the release's signature is read first (the test
// build's key; its trusted comment names the file and a newer version), then the release is
// fetched into a temporary file, checked against that signature, its published SHA-256 and its
// format, and installed over a stand-in for the running executable (a file in a temporary
// directory, never the test program itself).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/update.h"
#include "core/version.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "loopback_server.h"
#include "minisign_signer.h"
#include "raw_server.h"
#include "run_command.h"
#include "test_elf.h"
#include "test_files.h"
#include "update/sha256.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The build's own platform; the running version the tests give the command.
const std::string kRunning = "1.2.1";
// Built from kRunning, so it must stay below it: strings at namespace scope in one file are
// initialised in the order they are written, and an earlier line would read an empty kRunning. The
// same holds for the four names and paths after it.
const std::string kVersionText = "v" + kRunning;
// The name follows the build's platform, such as kest-container-linux-amd64 for linux and amd64,
// so the tests ask for the file that the command picks when options.os and options.arch are left
// alone.
const std::string kReleaseName = "kest-container-" + std::string(kBuildOS) + "-" + std::string(kBuildArch);
const std::string kReleasePath = "/cli/" + kReleaseName;
const std::string kDigestPath = kReleasePath + ".sha256";
const std::string kSignaturePath = kReleasePath + ".minisig";
// The loopback site is plain HTTP, which the download line says.
const std::string kHeader = "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: " + kVersionText +
                            "\n  OS/Arch: " + std::string(kBuildOS) + "/" + std::string(kBuildArch) +
                            "\n\n  Đang tải: " + kReleaseName + " (HTTP, không mã hóa)\n";

// A program for this machine as far as the format check reads it.
std::string program(std::string_view body) {
  // The body text makes one release's bytes differ from another's, which is how the tests tell by
  // readFile which program ended up installed.
  return testing::elfProgram({.machine = testing::elfMachineOf(kBuildArch)}, body);
}

// The trusted comment scripts/release writes.
std::string releaseComment(const std::string& version, const std::string& file = kReleaseName) {
  // The fields are separated by tabs and each is a name, a colon and a value. Tests pass another
  // version or file to make one field wrong, and write the whole comment by hand where a field has
  // to be absent.
  return "timestamp:1700000000\tfile:" + file + "\tversion:" + version + "\thashed";
}

// The release's signature by the key this test build trusts, for a newer release.
std::string signatureOf(std::string_view release, const std::string& comment = releaseComment("1.3.0")) {
  // The default of 1.3.0 is above the 1.2.1 that the fixture gives as the running version, so a
  // test that doesn't care about versions gets past the version check.
  return testing::minisignSign(testing::minisignTestKey(), release, {.trustedComment = comment});
}

using testing::exited;

// The update as the command runs it, for a test of what it printed.
testing::RunOutcome update(Context& ctx, const SelfUpdateOptions& options) {
  return {runSelfUpdate(ctx, options)};
}

// Fixture for the whole update: a loopback server plays the download site, a scratch directory
// holds the installed program and the temporary files, and the fake process runner answers each
// command instead of starting it. The test framework builds a new object for each test, so what
// one test changes in options, owner or the answers doesn't reach the next. A test that loops over
// cases has to reset that state itself.
class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here also keeps the test body from running, so no test goes on against a
    // server that isn't there.
    ASSERT_TRUE(server.started()) << server.error();
    root = scratch.path();
    // Temporary files and the installed program get separate directories, so that listing tmp
    // shows downloads alone and never the .old or .new files made beside the executable.
    fs::create_directories(root + "/tmp");
    fs::create_directories(root + "/bin");
    installed = root + "/bin/kest-container";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // permissions are set and before a test reads the file.
    std::ofstream(installed) << "old program";
    fs::permissions(installed, fs::perms(0755));

    // Both settings are read from the fake environment, not from the process's own, so a test can
    // point the command at another site or at a missing temporary directory by changing the map.
    world.env.vars["KEST_DOWNLOAD_BASE_URL"] = server.url();
    world.env.vars["TMPDIR"] = root + "/tmp";
    options.currentVersion = kRunning;
    // These callbacks capture this and read installed and owner when they are called, so a test
    // can set owner after SetUp and the command still sees it.
    options.executablePath = [this]() -> Result<std::string> { return installed; };
    options.packageOwner = [this](Context&, const std::string&) { return owner; };
    // The installed program and the download answer `version`; sudo refuses unless a test says
    // otherwise.
    world.procs.handler = [this](const ProcessSpec& spec) {
      // A program counts as the installed one or as the download by its path alone. The download's
      // name ends in characters chosen at run time, so it is matched by its directory. The order
      // of the checks doesn't matter, since the three patterns can't overlap.
      if (spec.argv == Args{installed, "version"}) return exited(0, "kest-container v9.9.9 (linux/amd64)\n");
      if (spec.argv.size() == 2 && spec.argv[1] == "version" && spec.argv[0].starts_with(root + "/tmp/")) {
        return downloadAnswer;
      }
      // Goes through the member, so that a test can replace sudoAnswer after this handler has been
      // set up.
      if (!spec.argv.empty() && spec.argv[0] == "sudo") return sudoAnswer(spec);
      // A command that no test expects fails with 127, the status a shell gives for a command it
      // can't find, instead of passing unnoticed.
      return exited(127);
    };
  }

  // Publishes a release, its signature and its digest file.
  void publish(const std::string& release, const std::string& digestFile) {
    // The signature is made from the same bytes that are served, so the release passes that check
    // whatever the digest file says. A test that needs one bad reply calls publish first and then
    // registers that path again: the later reply is the one served.
    server.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf(release), "text/plain"});
    server.on("GET", kDigestPath, testing::ScriptedReply{200, digestFile, "text/plain"});
  }
  void publish(const std::string& release) {
    // The usual sha256sum layout: the hex digest, two spaces, the file name and a newline.
    publish(release, sha256Hex(release) + "  " + kReleaseName + "\n");
  }

  // Full paths of what is left in the temporary directory. The iteration order is unspecified, so
  // tests compare the result with an empty list or with a single name.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root + "/tmp")) names.push_back(entry.path().string());
    return names;
  }
  // The argument lists of the started commands in the order they were run, so a whole sequence can
  // be compared in one expectation.
  std::vector<Args> calls() const {
    std::vector<Args> out;
    for (const auto& call : world.procs.calls) out.push_back(call.argv);
    return out;
  }

  testing::LoopbackServer server;
  testing::FakeWorld world;
  SelfUpdateOptions options;
  // Refuses with status 1 by default. Tests that expect sudo to work have to replace it.
  std::function<ProcessResult(const ProcessSpec&)> sudoAnswer = [](const ProcessSpec&) { return exited(1); };
  // What the downloaded file answers when it is asked for its version before it is installed.
  // Changing it lets a test make that trial run fail.
  ProcessResult downloadAnswer = exited(0, "kest-container v9.9.9 (linux/amd64)\n");
  // The package that owns the executable; empty means that no package does, and the update may go
  // on.
  std::optional<std::string> owner;
  testing::TempDir scratch;
  std::string root;
  std::string installed;
};

TEST_F(UpdateCommandTest, InstallsTheVerifiedReleaseAndShowsItsVersion) {
  const std::string release = program("new release");
  publish(release);

  EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Ok);

  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
  EXPECT_EQ(readFile(installed), release);
  // The mode is checked apart from the content, because a replacement with the right bytes but
  // without the execute bits would leave a tool that can't be started.
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
  // The replaced program is kept for a rollback.
  EXPECT_EQ(readFile(installed + ".old"), "old program");
  EXPECT_TRUE(tempFiles().empty());
  // The download answered `version` before it was installed.
  ASSERT_EQ(calls().size(), 2u);
  // A result of 0 from rfind with position 0 means that the path starts with this text. Only the
  // start can be compared, since the rest of the name differs from run to run.
  EXPECT_EQ(calls()[0][0].rfind(root + "/tmp/kest-container-update-", 0), 0u);
  EXPECT_EQ(calls()[0][1], "version");
  // The second question goes to the installed path after the replacement, and its answer is the
  // version line that ends the output.
  EXPECT_EQ(calls()[1], (Args{installed, "version"}));
  // A download carries no credentials of the API.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.hasHeader("Authorization"));
  ASSERT_EQ(server.requestsTo("GET", kSignaturePath).size(), 1u);
  ASSERT_EQ(server.requestsTo("GET", kDigestPath).size(), 1u);
}

// update/ prints nothing: it reports each step as a value, in the order it happens, and the
// command prints them (the tests above, through runSelfUpdate).
TEST_F(UpdateCommandTest, TheStepsAreReportedAsValuesAndNothingIsPrinted) {
  // Calls selfUpdate directly with a recording callback, in three runs over one fixture: a
  // success, a missing digest and an older release. options.currentVersion stays 1.2.1 throughout,
  // so the first run's installation doesn't change what the later runs compare against.
  const std::string release = program("new release");
  publish(release);
  std::vector<UpdateStep> steps;
  auto record = [&](const UpdateStep& step) { steps.push_back(step); };

  EXPECT_EQ(selfUpdate(world.ctx, options, record), Outcome::Ok);

  EXPECT_EQ(world.out(), "");
  // Fatal on purpose, as the lines below index into the vector. std::get then checks the kind of
  // each step: it throws if the variant holds another one, which fails the test.
  ASSERT_EQ(steps.size(), 5u);
  auto started = std::get<update_step::UpdateStarted>(steps[0]);
  EXPECT_EQ(started.currentVersion, kRunning);
  EXPECT_EQ(started.os + "/" + started.arch, std::string(kBuildOS) + "/" + std::string(kBuildArch));
  auto downloading = std::get<update_step::Downloading>(steps[1]);
  EXPECT_EQ(downloading.file, kReleaseName);
  EXPECT_FALSE(downloading.https);
  EXPECT_EQ(std::get<update_step::Downloaded>(steps[2]).bytes, release.size());
  EXPECT_EQ(std::get<update_step::Installing>(steps[3]).executable, installed);
  // The line is handed over as the program printed it, newline included. Indenting it is left to
  // the command.
  EXPECT_EQ(std::get<update_step::Updated>(steps[4]).versionLine, "kest-container v9.9.9 (linux/amd64)\n");

  // A failure is the last step: which problem, and its detail as the layer below gave it.
  steps.clear();
  // Replaces the digest reply alone, so the signature and the release still pass. The four steps
  // are then started, downloading, downloaded and failed, and Installing is not among them.
  server.on("GET", kDigestPath, testing::ScriptedReply{404, "no digest", "text/plain"});
  EXPECT_EQ(selfUpdate(world.ctx, options, record), Outcome::Failed);
  ASSERT_EQ(steps.size(), 4u);
  auto failed = std::get<update_step::Failed>(steps.back());
  EXPECT_EQ(failed.problem, UpdateProblem::DigestUnavailable);
  EXPECT_EQ(failed.detail, "HTTP 404");

  // An older signed release: both versions, the offered one as signed without its "v".
  steps.clear();
  // Three steps are enough here, because Downloading is reported before the signature is read and
  // the version in the trusted comment then ends the run. 0.0.1-rc.1 is below 1.2.1, and the
  // leading v of the signed text is dropped.
  server.on("GET", kSignaturePath,
            testing::ScriptedReply{200, signatureOf(release, releaseComment("v0.0.1-rc.1")), "text/plain"});
  EXPECT_EQ(selfUpdate(world.ctx, options, record), Outcome::Failed);
  ASSERT_EQ(steps.size(), 3u);
  auto older = std::get<update_step::OlderRelease>(steps.back());
  EXPECT_EQ(older.offered, "0.0.1-rc.1");
  EXPECT_EQ(older.current, kRunning);
  EXPECT_EQ(world.out(), "");
}

// The running version comes from options and not from the installed file, so the second run still
// sees 1.3.0 as newer than 1.2.1 and installs it again. It also shows that .old holds the program
// replaced last: the first run's copy of the old program gives way to the text written in between.
TEST_F(UpdateCommandTest, RunTwiceDownloadsAndInstallsTheSameReleaseTwice) {
  publish(program("release one"));
  update(world.ctx, options);
  std::ofstream(installed) << "changed in between";
  update(world.ctx, options);

  EXPECT_EQ(server.requestsTo("GET", kReleasePath).size(), 2u);
  EXPECT_EQ(readFile(installed), program("release one"));
  EXPECT_EQ(readFile(installed + ".old"), "changed in between");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(UpdateCommandTest, FollowsRedirectsOfTheDownloadSite) {
  // Three MiB and one byte plus the ELF part, so the body is far larger than one network read and
  // its size still rounds to 3.0 MB.
  const std::string release = program(std::string(3 * 1048576 + 1, 'x'));
  // The Location is a path without a host, so it has to be resolved against the site that sent it.
  // The signature and the digest stay at their usual paths, and the release is still checked
  // against them although it came from another address.
  server.on("GET", kReleasePath, testing::ScriptedReply{302, "", "text/plain", {{"Location", "/files/v9"}}});
  server.on("GET", "/files/v9", testing::ScriptedReply{200, release, "application/octet-stream"});
  server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf(release), "text/plain"});
  // A digest file with just the hex digits and a newline, without a file name, is accepted too.
  server.on("GET", kDigestPath, testing::ScriptedReply{200, sha256Hex(release) + "\n", "text/plain"});

  update(world.ctx, options);

  EXPECT_NE(world.out().find("  Đã tải: 3.0 MB\n"), std::string::npos) << world.out();
  EXPECT_EQ(readFile(installed), release);
}

// The download through a fake transport in the Context, no network: the release arrives in
// pieces that are written in order; a reply whose reading fails after some pieces is never
// installed and leaves no file behind.
TEST_F(UpdateCommandTest, TheDownloadGoesThroughTheContextsTransport) {
  // Two runs with a fake transport each. In the first the release comes in three pieces, and the
  // signature covers them joined in this order, so a piece that was lost or written out of order
  // would fail the check.
  auto http = std::make_shared<testing::FakeTransport>();
  world.ctx.http = http;
  const std::vector<std::string> pieces = {program(""), "echo piece", "wise\n"};
  const std::string release = pieces[0] + pieces[1] + pieces[2];
  http->stream("GET", kReleasePath, 200, "application/octet-stream", pieces);
  http->reply("GET", kSignaturePath, 200, signatureOf(release));
  http->reply("GET", kDigestPath, 200, sha256Hex(release) + "  kest-container-linux-amd64\n");

  update(world.ctx, options);

  EXPECT_NE(world.out().find("  ✓ Cập nhật thành công!"), std::string::npos) << world.out();
  EXPECT_EQ(readFile(installed), release);
  EXPECT_EQ(http->calls(),
            (std::vector<std::string>{"GET " + kSignaturePath, "GET " + kReleasePath, "GET " + kDigestPath}));
  for (const auto& request : http->requests) {
    // Each of the three requests has to carry the download time limit and no headers at all, so
    // nothing of the API client's own headers reaches the download site.
    EXPECT_EQ(request.timeout, kDownloadTimeLimit);
    EXPECT_TRUE(request.headers.empty());
  }
  // KEST_DOWNLOAD_BASE_URL still points at the loopback server, so a count of zero shows that each
  // request went through the transport in the context.
  EXPECT_EQ(server.requestCount(), 0u);

  // The second run starts from a clean state: a new transport with an empty call list, cleared
  // output, since the fake terminal keeps adding to it, and the old program put back over the
  // release that the first run installed.
  auto cut = std::make_shared<testing::FakeTransport>();
  world.ctx.http = cut;
  world.term.stdoutText.clear();
  std::ofstream(installed) << "old program";
  cut->reply("GET", kSignaturePath, 200, signatureOf(release));
  // The last argument is the error given after the one piece was delivered. It is reported as a
  // write error with the text unchanged, and the digest is not requested afterwards.
  cut->stream("GET", kReleasePath, 200, "application/octet-stream", {pieces[0]},
              "transfer closed with 15 bytes remaining to read");
  update(world.ctx, options);
  EXPECT_EQ(world.out(), kHeader + "  ✕ Lỗi ghi file: transfer closed with 15 bytes remaining to read\n");
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(cut->calls(), (std::vector<std::string>{"GET " + kSignaturePath, "GET " + kReleasePath}));
}

// The body is plain text and not a program, so each run is refused later on; only the size line is
// looked at. With 1048576 bytes to the megabyte, 12582912 bytes give 12.0, 1310720 give 1.25 and
// print as 1.2, and 1048575 give just under 1 and print as 1.0.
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
    update(world.ctx, options);
    EXPECT_NE(world.out().find("\n  Đã tải: " + c.shown + " MB\n"), std::string::npos) << world.out();
  }
}

TEST_F(UpdateCommandTest, DownloadFailuresEndBeforeAnythingIsInstalled) {
  // A valid signature for a newer version is needed to get as far as asking for the release. Its
  // content is never compared with a file, because the 404 comes first.
  server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf("gone"), "text/plain"});
  server.on("GET", kReleasePath, testing::ScriptedReply{404, "not here", "text/plain"});

  update(world.ctx, options);

  EXPECT_EQ(world.out(), kHeader + "  ✕ Tải thất bại: HTTP 404\n");
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_TRUE(server.requestsTo("GET", kDigestPath).empty());
  EXPECT_TRUE(world.procs.calls.empty());
}

// Nothing listens on the port, so the first request, the one for the signature, already fails.
// Without any reply it is reported as a failed download, whereas a 404 for the signature has a
// message of its own.
TEST_F(UpdateCommandTest, NoConnectionIsADownloadFailure) {
  world.env.vars["KEST_DOWNLOAD_BASE_URL"] = "http://127.0.0.1:" + std::to_string(testing::closedPort());

  update(world.ctx, options);

  EXPECT_EQ(world.out().rfind(kHeader + "  ✕ Tải thất bại: ", 0), 0u) << world.out();
  // No status was received, so none may be shown. The search starts behind the header, which
  // mentions HTTP itself.
  EXPECT_EQ(world.out().find("HTTP ", kHeader.size()), std::string::npos) << world.out();
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
}

TEST_F(UpdateCommandTest, ABodyCutShortByTheTimeLimitIsAWriteError) {
  // The server stalls for 3 s while the limit is 500 ms, so the limit is what ends the transfer.
  // The signature is served without a stall and is read in time; the failure therefore falls into
  // the body of the release, which makes it a write error and not a failed download.
  testing::ScriptedReply stalled{200, std::string(4096, 'x'), "application/octet-stream"};
  stalled.bodyStall = std::chrono::milliseconds(3000);
  server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf(stalled.body), "text/plain"});
  server.on("GET", kReleasePath, stalled);
  options.timeLimit = std::chrono::milliseconds(500);

  update(world.ctx, options);

  // Only the start is compared, as the rest of the line is whatever the layer below says about the
  // timeout.
  EXPECT_EQ(world.out().rfind(kHeader + "  ✕ Lỗi ghi file: ", 0), 0u) << world.out();
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(readFile(installed), "old program");
}

// The release is correctly signed in each case, so the digest alone decides. The size line is
// printed and no process is started, which places this check after the download and before the
// trial run.
TEST_F(UpdateCommandTest, AReleaseThatDoesNotMatchItsDigestIsNeverInstalled) {
  const std::string release = program("the real release");
  struct Case {
    std::string name;
    testing::ScriptedReply digest;
    std::string line;
  };
  // The cases tell apart a well-formed digest that differs, a reply with an error status, an empty
  // file and text that isn't a digest. The last one has valid hex digits but 40 of them, where
  // SHA-256 has 64, so checking the characters without the length would not be enough.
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
    server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf(release), "text/plain"});
    server.on("GET", kDigestPath, c.digest);

    update(world.ctx, options);

    EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n" + c.line);
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_TRUE(world.procs.calls.empty());
  }
}

TEST_F(UpdateCommandTest, AnUppercaseDigestIsAccepted) {
  const std::string release = program("release");
  std::string digest = sha256Hex(release);
  // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
  // stay as they are and a to f become A to F.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(release, digest + "\n");

  update(world.ctx, options);

  EXPECT_EQ(readFile(installed), release);
}

// One pair has a known system with an unknown processor, the other a known processor with an
// unknown system, so both parts have to be checked. The refusal comes before the download line and
// before any request.
TEST_F(UpdateCommandTest, PlatformsWithoutAReleaseAreRefused) {
  for (auto [os, arch] : {std::pair{"linux", "386"}, std::pair{"darwin", "arm64"}}) {
    world.term.stdoutText.clear();
    options.os = os;
    options.arch = arch;
    update(world.ctx, options);
    const std::string platform = std::string(os) + "/" + arch;
    EXPECT_EQ(world.out(), "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: " + kVersionText +
                               "\n  OS/Arch: " + platform + "\n\n  ✕ Không hỗ trợ OS/Arch: " + platform +
                               "\n");
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

// The platform in options decides, not that of the build: it picks the file name, the name
// expected in the trusted comment and the processor expected in the ELF header. The trial run is
// answered by the fake process runner, so the test doesn't need a machine that can execute the
// file.
TEST_F(UpdateCommandTest, Arm64DownloadsItsOwnRelease) {
  options.arch = "arm64";
  const std::string release = testing::elfProgram({.machine = testing::elfMachineOf("arm64")}, "arm release");
  server.on("GET", "/cli/kest-container-linux-arm64",
            testing::ScriptedReply{200, release, "application/octet-stream"});
  server.on(
      "GET", "/cli/kest-container-linux-arm64.minisig",
      testing::ScriptedReply{200, signatureOf(release, releaseComment("1.3.0", "kest-container-linux-arm64")),
                             "text/plain"});
  server.on("GET", "/cli/kest-container-linux-arm64.sha256",
            testing::ScriptedReply{200, sha256Hex(release), "text/plain"});

  update(world.ctx, options);

  EXPECT_NE(world.out().find("  Đang tải: kest-container-linux-arm64 (HTTP, không mã hóa)\n"),
            std::string::npos);
  EXPECT_EQ(readFile(installed), release);
}

// The lookup error is reported after the download and its checks, as the size line shows, so the
// temporary file already exists and has to be removed on this way out.
TEST_F(UpdateCommandTest, UnknownExecutablePathEndsAndRemovesTheDownload) {
  publish(program("release"));
  options.executablePath = []() -> Result<std::string> {
    return Error{"readlink /proc/self/exe: No such file"};
  };

  update(world.ctx, options);

  EXPECT_EQ(
      world.out(),
      kHeader +
          "  Đã tải: 0.0 MB\n  ✕ Không tìm được binary hiện tại: readlink /proc/self/exe: No such file\n");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(UpdateCommandTest, TempFileThatCannotBeCreatedEndsTheCommand) {
  publish(program("release"));
  // A directory that doesn't exist makes the creation fail. The temporary file is created after
  // the signature has been accepted and before the release is requested, so the published release
  // is never asked for.
  world.env.vars["TMPDIR"] = root + "/no-such-dir";

  update(world.ctx, options);

  EXPECT_EQ(world.out(), kHeader + "  ✕ Không tạo được temp file: open " + root +
                             "/no-such-dir/kest-container-update-XXXXXX: No such file or directory\n");
  // Only the signature was read.
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requestsTo("GET", kSignaturePath).size(), 1u);
}

// Whoever serves the download site can serve any file with a matching digest: only the
// signature by the trusted key lets a release in. A signature that is not the key's, or whose
// trusted comment was changed, is refused before the release is downloaded; a release that is
// not the signed one after its download. Either way before the digest is fetched or anything is
// run, the download is deleted and the installed tool left as it was.
TEST_F(UpdateCommandTest, OnlyAReleaseSignedByTheTrustedKeyIsInstalled) {
  const std::string release = program("the signed release");
  const auto key = testing::minisignTestKey();
  // Takes the text by value and flips the lowest bit of one byte, so the caller's copy stays
  // intact and the length doesn't change.
  auto flipped = [](std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x01);
    return text;
  };
  const std::string good = signatureOf(release);
  // The four lines: untrusted comment, signature, trusted comment, global signature.
  const std::size_t signatureLine = good.find('\n') + 1;
  // signatureLine is where the second line starts and commentLine where the third starts, so
  // good.substr(0, commentLine) keeps the first two lines and cuts off the trusted comment and the
  // global signature.
  const std::size_t commentLine = good.find('\n', signatureLine) + 1;
  const testing::MinisignSignOptions newer{.trustedComment = releaseComment("1.3.0")};
  // The parts are signed first and the comment is swapped afterwards, so the global signature
  // still covers the 1.3.0 comment and no longer fits the 9.9.9 one.
  auto otherComment = testing::minisignSignParts(key, release, newer);
  otherComment.trustedComment = releaseComment("9.9.9");
  // Flipped in the decoded bytes: a flipped letter of the base64 text may stop being base64.
  auto flippedSignature = testing::minisignSignParts(key, release, newer);
  flippedSignature.signature[20] ^= 0x04;
  struct Case {
    std::string name;
    std::string served;  // the release as served (the digest always matches it)
    testing::ScriptedReply signature;
    std::string line;  // empty: a key id refusal or a malformed file, one line
    bool downloaded;
  };
  // Only the first case downloads the release, because its signature file is intact and the damage
  // shows up only against the file's bytes. In the others the signature file itself is refused, so
  // the release must not be requested. The flipped byte is the third from the end, in the body and
  // not in the ELF header.
  const std::vector<Case> cases = {
      {"a bit of the release flipped",
       flipped(release, release.size() - 3),
       {200, good, "text/plain"},
       "  ✕ Chữ ký không hợp lệ: signature does not match the file\n",
       true},
      // The global signature covers the file's signature as well as the comment.
      {"a bit of the signature flipped",
       release,
       {200, testing::formatMinisignSignature(flippedSignature), "text/plain"},
       "  ✕ Chữ ký không hợp lệ: trusted comment signature does not match\n",
       false},
      {"the trusted comment changed",
       release,
       {200, testing::formatMinisignSignature(otherComment), "text/plain"},
       "  ✕ Chữ ký không hợp lệ: trusted comment signature does not match\n",
       false},
      {"another key",
       release,
       {200, testing::minisignSign(testing::generateMinisignKey(), release, newer), "text/plain"},
       "",
       false},
      {"no signature published",
       release,
       {404, "not found", "text/plain"},
       "  ✕ Không tải được chữ ký: HTTP 404\n",
       false},
      {"signature cut short", release, {200, good.substr(0, commentLine), "text/plain"}, "", false},
      {"empty signature", release, {200, "", "text/plain"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so the request counts below start at zero and no reply is left
    // from the case before.
    testing::LoopbackServer site;
    ASSERT_TRUE(site.started());
    world.env.vars["KEST_DOWNLOAD_BASE_URL"] = site.url();
    world.term.stdoutText.clear();
    site.on("GET", kReleasePath, testing::ScriptedReply{200, c.served, "application/octet-stream"});
    site.on("GET", kSignaturePath, c.signature);
    site.on("GET", kDigestPath, testing::ScriptedReply{200, sha256Hex(c.served), "text/plain"});

    EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Failed);

    const std::string out = world.out();
    const std::string before = kHeader + (c.downloaded ? "  Đã tải: 0.0 MB\n" : "");
    // The text after the prefix isn't fixed here, for example because a generated key differs in
    // each run. It is still held to a single line by counting the newlines behind the expected
    // start.
    if (c.line.empty()) {
      EXPECT_EQ(out.rfind(before + "  ✕ Chữ ký không hợp lệ: ", 0), 0u) << out;
      EXPECT_EQ(std::count(out.begin() + before.size(), out.end(), '\n'), 1) << out;
    } else {
      EXPECT_EQ(out, before + c.line);
    }
    EXPECT_EQ(site.requestsTo("GET", kReleasePath).size(), c.downloaded ? 1u : 0u);
    EXPECT_TRUE(site.requestsTo("GET", kDigestPath).empty());
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_FALSE(fs::exists(installed + ".old"));
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_TRUE(world.procs.calls.empty());
  }

  // The legacy form, signed over the file itself rather than its hash, is accepted.
  world.env.vars["KEST_DOWNLOAD_BASE_URL"] = server.url();
  publish(release);
  // Registered after publish, so it replaces the ordinary signature made there; the release and
  // the digest stay the same.
  server.on(
      "GET", kSignaturePath,
      testing::ScriptedReply{
          200,
          testing::minisignSign(key, release, {.legacy = true, .trustedComment = releaseComment("1.3.0")}),
          "text/plain"});
  EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Ok) << world.out();
  EXPECT_EQ(readFile(installed), release);
}

// Which release the trusted comment says it is decides, before anything but the signature is
// downloaded: a newer version of this file is installed; the running version is "nothing to do"
// (status 0) unless --force asks for it again; an older one (a downgrade served again, or an
// old release replayed) and a comment for another file or without a readable version are
// refused (status 1), with --force too.
TEST_F(UpdateCommandTest, TheTrustedCommentMustNameThisFileAndANewerVersion) {
  const std::string release = program("a signed release");
  const std::string refused = "  ✕ Chữ ký không hợp lệ: ";
  struct Case {
    std::string running;
    std::string comment;
    bool force;
    Outcome outcome;
    std::string line;  // after the header; empty: installed
  };
  // Versions are compared number by number, so 1.10.0 is newer than 1.9.0 although it sorts lower
  // as text. A pre-release is older than its release, so 1.2.1-rc.2 is a downgrade from 1.2.1,
  // while build data as in 1.2.1+build.7 doesn't count and means the same version. Two numbers, as
  // in 1.3, are not a version. Force changes the outcome for an equal version and for none of the
  // refusals.
  const std::vector<Case> cases = {
      {"1.2.1", releaseComment("1.3.0"), false, Outcome::Ok, ""},
      {"1.2.1", releaseComment("1.2.2"), false, Outcome::Ok, ""},
      {"1.2.1", releaseComment("v2.0.0-rc.1"), false, Outcome::Ok, ""},
      {"1.9.0", releaseComment("1.10.0"), false, Outcome::Ok, ""},
      {"1.2.1", releaseComment("1.2.1"), true, Outcome::Ok, ""},
      {"1.2.1", releaseComment("1.2.1"), false, Outcome::Ok,
       "  ✓ Đã là phiên bản mới nhất (v1.2.1). Cài lại: kest-container update --force\n"},
      {"1.2.1", releaseComment("1.2.1+build.7"), false, Outcome::Ok,
       "  ✓ Đã là phiên bản mới nhất (v1.2.1+build.7). Cài lại: kest-container update --force\n"},
      {"1.2.1", releaseComment("0.0.1"), false, Outcome::Failed,
       "  ✕ Bản phát hành v0.0.1 cũ hơn phiên bản hiện tại v1.2.1, không cài đặt\n"},
      {"1.2.1", releaseComment("0.0.1"), true, Outcome::Failed,
       "  ✕ Bản phát hành v0.0.1 cũ hơn phiên bản hiện tại v1.2.1, không cài đặt\n"},
      {"1.10.0", releaseComment("1.9.9"), false, Outcome::Failed,
       "  ✕ Bản phát hành v1.9.9 cũ hơn phiên bản hiện tại v1.10.0, không cài đặt\n"},
      {"1.2.1", releaseComment("1.2.1-rc.2"), true, Outcome::Failed,
       "  ✕ Bản phát hành v1.2.1-rc.2 cũ hơn phiên bản hiện tại v1.2.1, không cài đặt\n"},
      {"1.2.1", releaseComment("9.0.0", "kest-container-linux-arm64"), false, Outcome::Failed,
       refused + "the trusted comment names the file kest-container-linux-arm64, not " + kReleaseName + "\n"},
      {"1.2.1", releaseComment("9.0.0", "kest-container-linux-amd64.old"), false, Outcome::Failed,
       refused + "the trusted comment names the file kest-container-linux-amd64.old, not " + kReleaseName +
           "\n"},
      {"1.2.1", "timestamp:1700000000\tfile:" + kReleaseName + "\thashed", true, Outcome::Failed,
       refused + "the trusted comment names no version\n"},
      {"1.2.1", "timestamp:1700000000\tversion:9.0.0\thashed", false, Outcome::Failed,
       refused + "the trusted comment names no file\n"},
      {"1.2.1", releaseComment("9.0.0") + "\tversion:0.0.1", false, Outcome::Failed,
       refused + "the trusted comment names its version twice\n"},
      {"1.2.1", releaseComment("latest"), false, Outcome::Failed,
       refused + "the trusted comment's version \"latest\" is not a version\n"},
      {"1.2.1", releaseComment("1.3"), false, Outcome::Failed,
       refused + "the trusted comment's version \"1.3\" is not a version\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running + " / " + c.comment + (c.force ? " --force" : ""));
    testing::LoopbackServer site;
    ASSERT_TRUE(site.started());
    world.env.vars["KEST_DOWNLOAD_BASE_URL"] = site.url();
    world.term.stdoutText.clear();
    // Earlier cases may have installed the release and left a .old file, so calls, program and
    // backup are all put back. Otherwise the checks for an untouched tool would fail because of a
    // previous case.
    world.procs.calls.clear();
    std::ofstream(installed) << "old program";
    fs::remove(installed + ".old");
    site.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    site.on("GET", kSignaturePath,
            testing::ScriptedReply{200, signatureOf(release, c.comment), "text/plain"});
    site.on("GET", kDigestPath, testing::ScriptedReply{200, sha256Hex(release), "text/plain"});
    options.currentVersion = c.running;
    // Set in each round, so the force of one case doesn't carry over into the next.
    options.reinstall = c.force;

    EXPECT_EQ(runSelfUpdate(world.ctx, options), c.outcome);

    const std::string header = "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: v" + c.running +
                               "\n  OS/Arch: " + std::string(kBuildOS) + "/" + std::string(kBuildArch) +
                               "\n\n  Đang tải: " + kReleaseName + " (HTTP, không mã hóa)\n";
    // These cases have to go all the way through: the full success output, the new bytes in place
    // and one download of the release. The continue skips the checks below, which hold for runs
    // that stopped at the signature.
    if (c.line.empty()) {
      EXPECT_EQ(world.out(), header + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                                 "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
      EXPECT_EQ(readFile(installed), release);
      EXPECT_EQ(site.requestsTo("GET", kReleasePath).size(), 1u);
      continue;
    }
    EXPECT_EQ(world.out(), header + c.line);
    // Nothing but the signature was downloaded, nothing run or changed.
    EXPECT_EQ(site.requestCount(), 1u);
    EXPECT_EQ(site.requestsTo("GET", kSignaturePath).size(), 1u);
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_FALSE(fs::exists(installed + ".old"));
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_TRUE(world.procs.calls.empty());
  }
}

// A download that never ends stops at the limit as its bytes arrive (here 1 MiB; the server
// would go on 10 s later), one announced larger is not read at all; neither leaves a file.
TEST_F(UpdateCommandTest, TheDownloadStopsAtItsLimit) {
  // 1 shifted left by 20 is 1048576 bytes, which the message shows as 1 MiB.
  options.maxReleaseBytes = 1 << 20;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  // Without a Content-Length the client can't know the size beforehand. 3 MiB are sent at once, so
  // the limit is crossed while reading, and the next part would follow after the pause.
  testing::RawServer endless({{head + "\r\n" + std::string(3 << 20, 'x')},
                              {std::string(1 << 20, 'y'), std::chrono::milliseconds(10000)}});
  // Announces 1048577 bytes, one above the limit, but sends just 4096 before its pause. A client
  // that counted received bytes alone would wait here, so the refusal has to come from the header.
  testing::RawServer announced(
      {{head + "Content-Length: " + std::to_string((1 << 20) + 1) + "\r\n\r\n" + std::string(4096, 'z')},
       {std::string(1 << 20, 'z'), std::chrono::milliseconds(10000)}});
  ASSERT_TRUE(endless.started());
  ASSERT_TRUE(announced.started());
  for (testing::RawServer* far : {&endless, &announced}) {
    world.term.stdoutText.clear();
    // The signature need not fit what the far servers send: the run ends at the limit, before the
    // file is compared with it.
    server.on("GET", kSignaturePath, testing::ScriptedReply{200, signatureOf("big"), "text/plain"});
    server.on("GET", kReleasePath,
              testing::ScriptedReply{302, "", "text/plain", {{"Location", far->url() + "/release"}}});
    const auto start = std::chrono::steady_clock::now();

    EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Failed);

    // The servers pause for 10 s, so finishing within 5 s shows that the client gave up by itself
    // and didn't wait for more data.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(world.out(), kHeader + "  ✕ Tải thất bại: response body larger than 1 MiB\n");
    EXPECT_EQ(far->requests().size(), 1u);
    EXPECT_TRUE(tempFiles().empty());
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_TRUE(world.procs.calls.empty());
  }
}

// A signed release with a matching digest is still refused when it could not run here: the tool
// would be replaced by something that fails at every command.
TEST_F(UpdateCommandTest, ADownloadThatCannotRunHereIsNeverInstalled) {
  const std::string failure = "  ✕ File tải về không chạy được trên máy này: ";
  struct Case {
    std::string name;
    std::string release;
    ProcessResult version;
    std::string line;
    bool ran;  // whether the download was started to ask its version
  };
  // The status and the flag are both set, and the flag wins: the expected message says that the
  // program didn't finish and mentions no exit status.
  ProcessResult timedOut = exited(137);
  timedOut.timedOut = true;
  ProcessResult notStarted;
  notStarted.startError = "fork/exec: Permission denied";
  // The rows are in the order of the checks: first the file has to be an ELF program, then one for
  // this processor, and only then is it started. downloadAnswer is copied into the first rows
  // here, before the loop overwrites the member, so those rows would have a good version answer if
  // the file were run.
  const std::vector<Case> cases = {
      {"a shell script", "#!/bin/sh\necho 'kest-container v9.9.9 (linux/amd64)'\n", downloadAnswer,
       failure + "not an ELF executable\n", false},
      {"zeros", std::string(65536, '\0'), downloadAnswer, failure + "not an ELF executable\n", false},
      {"another processor", testing::elfProgram({.machine = 40}), downloadAnswer,
       failure + "an executable for another processor (ELF machine 40), not " + std::string(kBuildArch) +
           "\n",
       false},
      {"version fails", program("crashes"), exited(139), failure + "`version` exited with status 139\n",
       true},
      {"version hangs", program("hangs"), timedOut, failure + "`version` did not finish\n", true},
      {"cannot be started", program("noexec"), notStarted, failure + "fork/exec: Permission denied\n", true},
      {"another program", program("other"), exited(0, "hello\n"),
       failure + "`version` printed no version line\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.term.stdoutText.clear();
    world.procs.calls.clear();
    downloadAnswer = c.version;
    publish(c.release);

    EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Failed);

    // Cuts off the header and the size line by finding the newline before the failure and stepping
    // over it, so c.line has to match everything up to the end of the output. If no failure was
    // printed, npos plus 1 is 0 and the whole output is compared, which fails too.
    EXPECT_EQ(world.out().substr(world.out().find("\n  ✕") + 1), c.line);
    EXPECT_EQ(readFile(installed), "old program");
    EXPECT_FALSE(fs::exists(installed + ".old"));
    EXPECT_TRUE(tempFiles().empty());
    // One call is the trial run of the download. The installed program isn't asked for its
    // version, since nothing was replaced.
    EXPECT_EQ(world.procs.calls.size(), c.ran ? 1u : 0u);
  }
}

TEST_F(UpdateCommandTest, AToolInstalledByAPackageIsLeftToThePackageManager) {
  // The release is published and would install, so the missing requests can only come from the
  // owner set below. The check runs before the download line is printed.
  publish(program("release"));
  owner = "kest-container";

  EXPECT_EQ(runSelfUpdate(world.ctx, options), Outcome::Failed);

  EXPECT_EQ(world.out(),
            "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: " + kVersionText + "\n  OS/Arch: " +
                std::string(kBuildOS) + "/" + std::string(kBuildArch) + "\n\n  ✕ " + installed +
                " thuộc gói kest-container của trình quản lý gói hệ thống; cập nhật bằng: sudo apt "
                "update && sudo apt install --only-upgrade kest-container\n");
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(readFile(installed), "old program");
}

TEST_F(UpdateCommandTest, TheDownloadLineSaysHttpsOnlyForAnHttpsAddress) {
  // Nothing answers on this port. That is enough, because the line is printed from the address
  // before the first connection is tried.
  world.env.vars["KEST_DOWNLOAD_BASE_URL"] = "https://127.0.0.1:" + std::to_string(testing::closedPort());
  update(world.ctx, options);
  EXPECT_NE(world.out().find("  Đang tải: " + kReleaseName + " (HTTPS)\n"), std::string::npos) << world.out();

  // On a colour terminal the plain-HTTP warning is yellow.
  world.term.stdoutText.clear();
  // Back to the plain HTTP server, now with colour. The escape codes enclose the bracketed note
  // and not the space before it.
  world.env.vars["KEST_DOWNLOAD_BASE_URL"] = server.url();
  world.ctx.color = true;
  update(world.ctx, options);
  EXPECT_NE(world.out().find(" \x1b[33m(HTTP, không mã hóa)\x1b[0m\n"), std::string::npos) << world.out();
}

// The sudo fallback, with the direct replacement made to fail (the tests run as root, for
// whom every directory is writable) and sudo answered by the fake process runner.
class UpdateSudoTest : public UpdateCommandTest {
 protected:
  void SetUp() override {
    // Has to come first: it starts the server and fills in options, and publish and the
    // replacement below build on both.
    UpdateCommandTest::SetUp();
    // Stands in for the rename into place and fails as it would in a directory the user can't
    // write to, which sends the update to its sudo commands.
    options.replace = [](const std::string& source, const std::string& target) -> Status {
      return Error{"rename " + source + " " + target + ": Permission denied"};
    };
    publish(program("new release"));
  }
  // The temporary file the fallback was given, from the first sudo call.
  std::string tempPath() const {
    // Skips the trial run, which doesn't start with sudo, and takes the source argument of sudo
    // cp. Returns an empty string if sudo was never called, so a test that relies on the name then
    // fails in its comparisons.
    for (const auto& call : world.procs.calls) {
      if (call.argv.size() >= 3 && call.argv[0] == "sudo") return call.argv[2];
    }
    return {};
  }
};

// The fake sudo answers 0 without touching any file, so this test checks the commands and their
// order and not the content of the installed program.
TEST_F(UpdateSudoTest, CopiesBesideTheExecutableAndRenamesItThroughSudo) {
  sudoAnswer = [](const ProcessSpec&) { return exited(0); };

  update(world.ctx, options);

  const std::string temp = tempPath();
  ASSERT_EQ(temp.rfind(root + "/tmp/kest-container-update-", 0), 0u) << temp;
  const std::string beside = root + "/bin/" + fs::path(temp).filename().string() + ".new";
  // The copy goes into the executable's own directory first, so that mv is a rename within one
  // file system and the tool is at no moment half written. The hard link has to be made before mv,
  // while the name still leads to the old program. The version is asked last, once the new file is
  // in place and executable.
  EXPECT_EQ(calls(), (std::vector<Args>{{temp, "version"},
                                        {"sudo", "cp", temp, beside},
                                        {"sudo", "ln", "-f", installed, installed + ".old"},
                                        {"sudo", "mv", "-f", beside, installed},
                                        {"sudo", "chmod", "+x", installed},
                                        {installed, "version"}}));
  // sudo asks for the password on the terminal.
  EXPECT_EQ(world.procs.calls[1].input, ProcessSpec::Input::Inherit);
  EXPECT_EQ(world.procs.calls[1].output, ProcessSpec::Output::Inherit);
  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n\n  ✓ Cập nhật thành công!\n\n  kest-container v9.9.9 (linux/amd64)\n\n");
  EXPECT_TRUE(tempFiles().empty());
}

// The first sudo command, cp, is already refused, so there are two calls in all and nothing beside
// the executable to clean up. Unlike the other failures this one leaves the temporary file in
// place, because the printed command copies from it.
TEST_F(UpdateSudoTest, RefusedSudoKeepsTheDownloadForTheSuggestedCommand) {
  update(world.ctx, options);

  const std::string temp = tempPath();
  EXPECT_EQ(world.out(), kHeader + "  Đã tải: 0.0 MB\n  Cập nhật: " + installed +
                             "\n  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " + temp + " " +
                             installed + "\n");
  EXPECT_EQ(tempFiles(), std::vector<std::string>{temp});
  EXPECT_EQ(readFile(temp), program("new release"));
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms(0755));
  EXPECT_EQ(readFile(installed), "old program");
  EXPECT_FALSE(fs::exists(installed + ".old"));
  EXPECT_EQ(calls().size(), 2u);
}

TEST_F(UpdateSudoTest, AFailedRenameRemovesTheCopyBesideTheExecutable) {
  // The handler passes on commands that start with sudo, so argv[1] is the command that sudo would
  // run. cp and ln succeed and mv alone fails.
  sudoAnswer = [](const ProcessSpec& spec) { return exited(spec.argv[1] == "mv" ? 1 : 0); };

  update(world.ctx, options);

  const std::string temp = tempPath();
  const std::string beside = root + "/bin/" + fs::path(temp).filename().string() + ".new";
  // After the failed mv comes the removal of the copy, and neither chmod nor the version question
  // follows. The .old link isn't removed, and the download is kept for the suggested command.
  EXPECT_EQ(calls(), (std::vector<Args>{{temp, "version"},
                                        {"sudo", "cp", temp, beside},
                                        {"sudo", "ln", "-f", installed, installed + ".old"},
                                        {"sudo", "mv", "-f", beside, installed},
                                        {"sudo", "rm", "-f", beside}}));
  EXPECT_NE(world.out().find("  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " + temp + " " +
                             installed + "\n"),
            std::string::npos)
      << world.out();
  EXPECT_EQ(tempFiles(), std::vector<std::string>{temp});
}

TEST_F(UpdateSudoTest, MissingSudoIsReportedWithItsStartError) {
  // A start error means that no process ran, so its text takes the place of the exit status in the
  // message. The suggested command follows all the same.
  sudoAnswer = [](const ProcessSpec&) {
    ProcessResult r;
    r.startError = "exec: \"sudo\": No such file or directory";
    return r;
  };

  update(world.ctx, options);

  EXPECT_NE(
      world.out().find("  ✕ Cập nhật thất bại: exec: \"sudo\": No such file or directory\n  Thử: sudo cp "),
      std::string::npos)
      << world.out();
}

}  // namespace
}  // namespace kest
