// update run as a user runs it: a copy of the tool built to trust the test build's release key,
// in a temporary directory, replaces itself with the release a loopback download site serves,
// signed (or not) with that key, when the signature's trusted comment names a newer version.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/version.h"
#include "loopback_server.h"
#include "minisign_signer.h"
#include "raw_server.h"
#include "run_binary.h"
#include "update/sha256.h"

namespace kest {
namespace {

using testing::readFile;

namespace fs = std::filesystem;

const std::string kReleasePath = "/cli/kest-container-linux-amd64";
const std::string kHeader = "\n🔄 Kest Container CLI Update\n\n  Phiên bản hiện tại: v" +
                            std::string(kVersion) +
                            "\n  OS/Arch: linux/amd64\n\n"
                            "  Đang tải: kest-container-linux-amd64 (HTTP, không mã hóa)\n";
const std::string kVersionLine = "  kest-container v" + std::string(kVersion) + " (linux/amd64)\n\n";

// The trusted comment scripts/release writes, for a release of `version`.
std::string releaseComment(const std::string& version) {
  return "timestamp:1700000000\tfile:kest-container-linux-amd64\tversion:" + version + "\thashed";
}

// The signature by the test build's key of a release newer than any build of the tool.
std::string newerSignature(const std::string& release, const std::string& version = "999.0.0") {
  return testing::minisignSign(testing::minisignTestKey(), release,
                               {.trustedComment = releaseComment(version)});
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
  return names;
}

// A copy of the built tool in <dir>/bin, a temporary directory for downloads in <dir>/tmp,
// and the site that serves the release.
class UpdateE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.started()) << site.error();
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("tmp"));
    fs::create_directories(dir.file("home"));
    installed = dir.file("bin/kest-container");
    fs::copy_file(KEST_TESTKEY_BINARY, installed);
    fs::permissions(installed, fs::perms(0755));
    original = readFile(installed);
    ASSERT_FALSE(original.empty());
    // The served release: the same program with bytes of its own after its end, so that the
    // installed file tells which one it is.
    release = original + "\nrelease-marker\n";
    env = testing::baseEnvironment(dir.file("home"));
    env["TMPDIR"] = dir.file("tmp");
    env["KEST_DOWNLOAD_BASE_URL"] = site.url();
  }

  // Serves `served` with `signature` and a digest that matches it (whoever controls the site can
  // always publish one).
  void publish(const std::string& served, const std::string& signature) {
    site.on("GET", kReleasePath, testing::ScriptedReply{200, served, "application/octet-stream"});
    site.on("GET", kReleasePath + ".minisig", testing::ScriptedReply{200, signature, "text/plain"});
    site.on("GET", kReleasePath + ".sha256",
            testing::ScriptedReply{200, sha256Hex(served) + "  kest-container-linux-amd64\n", "text/plain"});
  }
  void publish(const std::string& served) { publish(served, newerSignature(served)); }

  testing::RunResult update(const std::string& program, std::vector<std::string> args = {"update"}) {
    testing::RunOptions run;
    run.program = program;
    run.args = std::move(args);
    run.env = env;
    return testing::runProgram(run);
  }

  testing::TempDir dir;
  testing::LoopbackServer site;
  testing::EnvMap env;
  std::string installed;
  std::string original;
  std::string release;
};

TEST_F(UpdateE2E, InstallsTheSignedReleaseBehindASymlinkAndRollsBack) {
  publish(release);
  // Started through a link: the file the link points at is what gets replaced.
  fs::create_directories(dir.file("links"));
  fs::create_symlink(installed, dir.file("links/kest-container"));

  auto r = update(dir.file("links/kest-container"));

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.substr(0, kHeader.size()), kHeader);
  EXPECT_NE(r.out.find("  Cập nhật: " + installed + "\n\n  ✓ Cập nhật thành công!\n\n" + kVersionLine),
            std::string::npos)
      << r.out;
  EXPECT_EQ(readFile(installed), release);
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(dir.file("links/kest-container")));
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  // The replaced program is kept beside it, and a rollback puts it back.
  EXPECT_EQ(readFile(installed + ".old"), original);
  auto back = update(dir.file("links/kest-container"), {"update", "--rollback"});
  EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
  EXPECT_NE(back.out.find("  ✓ Đã khôi phục phiên bản trước!\n\n" + kVersionLine), std::string::npos)
      << back.out;
  EXPECT_EQ(readFile(installed), original);
  EXPECT_EQ(readFile(installed + ".old"), release);
}

// The ways a download site (or whoever stands between) can try to get a program installed: each
// is refused with one red line, the download deleted and the installed tool's bytes unchanged.
TEST_F(UpdateE2E, TamperedOrUnsignedReleasesLeaveTheToolUntouched) {
  const std::string good = newerSignature(release);
  std::string flipped = release;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
  auto commentChanged = testing::minisignSignParts(testing::minisignTestKey(), release,
                                                   {.trustedComment = releaseComment("999.0.0")});
  commentChanged.trustedComment = "timestamp:1700000000\tfile:kest-container-linux-amd64\tversion:9.9.9";
  const std::string script = "#!/bin/sh\necho 'kest-container v9.9.9 (linux/amd64)'\n";
  struct Case {
    std::string name;
    std::string served;
    std::string signature;  // empty: none published
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a flipped bit in the binary", flipped, good,
       "  ✕ Chữ ký không hợp lệ: signature does not match the file\n"},
      {"the trusted comment changed", release, testing::formatMinisignSignature(commentChanged),
       "  ✕ Chữ ký không hợp lệ: trusted comment signature does not match\n"},
      {"signed by another key", release,
       testing::minisignSign(testing::generateMinisignKey(), release,
                             {.trustedComment = releaseComment("999.0.0")}),
       ""},
      {"no signature", release, "", "  ✕ Không tải được chữ ký: HTTP 404\n"},
      // Signed and matching its digest, but no program for this machine.
      {"a shell script", script, newerSignature(script),
       "  ✕ File tải về không chạy được trên máy này: not an ELF executable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signature.empty()) {
      site.on("GET", kReleasePath, testing::ScriptedReply{200, c.served, "application/octet-stream"});
      site.on("GET", kReleasePath + ".minisig", testing::ScriptedReply{404, "not found", "text/plain"});
    } else {
      publish(c.served, c.signature);
    }

    auto r = update(installed);

    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    const std::size_t failure = r.out.find("  ✕ ");
    ASSERT_NE(failure, std::string::npos) << r.out;
    if (c.line.empty()) {
      EXPECT_EQ(r.out.rfind("  ✕ Chữ ký không hợp lệ: signature: key id ", failure), failure) << r.out;
    } else {
      EXPECT_EQ(r.out.substr(failure), c.line);
    }
    EXPECT_TRUE(entries(dir.file("tmp")).empty());
    EXPECT_EQ(readFile(installed), original);
    EXPECT_FALSE(fs::exists(installed + ".old"));
  }
}

TEST_F(UpdateE2E, NotFoundLeavesNoTemporaryFile) {
  site.on("GET", kReleasePath + ".minisig",
          testing::ScriptedReply{200, newerSignature("gone"), "text/plain"});
  site.on("GET", kReleasePath, testing::ScriptedReply{404, "404 page not found", "text/plain"});

  auto r = update(installed);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kHeader + "  ✕ Tải thất bại: HTTP 404\n");
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(readFile(installed), original);
}

TEST_F(UpdateE2E, DigestMismatchLeavesTheToolUntouched) {
  // 12 MiB, signed, with the digest of something else.
  const std::string served(12 * 1048576, 'z');
  publish(served);
  site.on("GET", kReleasePath + ".sha256",
          testing::ScriptedReply{200, sha256Hex(release) + "  kest-container-linux-amd64\n", "text/plain"});

  auto r = update(installed);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(
      r.out,
      kHeader + "  Đã tải: 12.0 MB\n  ✕ Checksum SHA-256 không khớp, file tải về bị hỏng hoặc bị thay đổi\n");
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(readFile(installed), original);
}

// The running version, or an older one (a validly signed v0.0.1 once replaced v1.2.1): only the
// signature is downloaded, one line says why nothing was installed. --force installs the same
// version again, never an older one.
TEST_F(UpdateE2E, OnlyANewerReleaseIsInstalledUnlessForcedToTheSame) {
  const std::string running(kVersion);
  struct Case {
    std::string version;
    std::vector<std::string> args;
    int status;
    std::string line;  // empty: installed
  };
  const std::vector<Case> cases = {
      {running,
       {"update"},
       0,
       "  ✓ Đã là phiên bản mới nhất (v" + running + "). Cài lại: kest-container update --force\n"},
      {"0.0.1",
       {"update"},
       1,
       "  ✕ Bản phát hành v0.0.1 cũ hơn phiên bản hiện tại v" + running + ", không cài đặt\n"},
      {"0.0.1",
       {"update", "--force"},
       1,
       "  ✕ Bản phát hành v0.0.1 cũ hơn phiên bản hiện tại v" + running + ", không cài đặt\n"},
      {running, {"update", "--force"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.args.back());
    testing::LoopbackServer mirror;
    ASSERT_TRUE(mirror.started());
    env["KEST_DOWNLOAD_BASE_URL"] = mirror.url();
    mirror.on("GET", kReleasePath, testing::ScriptedReply{200, release, "application/octet-stream"});
    mirror.on("GET", kReleasePath + ".minisig",
              testing::ScriptedReply{200, newerSignature(release, c.version), "text/plain"});
    mirror.on("GET", kReleasePath + ".sha256", testing::ScriptedReply{200, sha256Hex(release), "text/plain"});

    auto r = update(installed, c.args);

    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
    if (c.line.empty()) {
      EXPECT_EQ(readFile(installed), release);
      EXPECT_EQ(mirror.requestsTo("GET", kReleasePath).size(), 1u);
      continue;
    }
    EXPECT_EQ(r.out, kHeader + c.line);
    EXPECT_EQ(mirror.requestCount(), 1u);
    EXPECT_EQ(readFile(installed), original);
    EXPECT_TRUE(entries(dir.file("tmp")).empty());
  }
}

// A release announced larger than 256 MiB is not read (a download that never ended once grew to
// 594 MB before the time limit; the in-process tests follow one that grows past the limit).
TEST_F(UpdateE2E, AReleaseLargerThanTheLimitIsRefused) {
  testing::RawServer huge({{"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            std::to_string((256ull << 20) + 1) + "\r\n\r\n" + std::string(65536, 'x')},
                           {std::string(65536, 'x'), std::chrono::milliseconds(10000)}});
  ASSERT_TRUE(huge.started());
  site.on("GET", kReleasePath + ".minisig",
          testing::ScriptedReply{200, newerSignature("huge"), "text/plain"});
  site.on("GET", kReleasePath,
          testing::ScriptedReply{302, "", "text/plain", {{"Location", huge.url() + "/huge"}}});

  auto r = update(installed);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kHeader + "  ✕ Tải thất bại: response body larger than 256 MiB\n");
  EXPECT_TRUE(entries(dir.file("tmp")).empty());
  EXPECT_EQ(readFile(installed), original);
}

// The tool's directory really cannot be written: the tool runs as the user "nobody" (the tests
// run as root, who may write anywhere) from a directory owned by root. The fallback then runs
// sudo; this fake sudo records its arguments and refuses, as sudo does for a user without the
// right. (The sequence after a sudo that succeeds is covered by the in-process tests.)
TEST_F(UpdateE2E, UnwritableDirectoryFallsBackToSudoAndKeepsTheDownloadWhenRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the tool as another user";
  const char* setpriv = "/usr/bin/setpriv";
  if (::access(setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv not installed";

  publish(release);
  const std::string log = dir.file("log/sudo.log");
  dir.write("fakebin/sudo",
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$FAKE_SUDO_LOG\"\n"
            "echo \"Sorry, user nobody may not run sudo.\" >&2\nexit 1\n",
            0755);
  fs::create_directories(dir.file("log"));
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(dir.file("fakebin"), fs::perms(0755));
  for (const char* open : {"tmp", "home", "log"}) fs::permissions(dir.file(open), fs::perms(0777));
  env["PATH"] = dir.file("fakebin") + ":/usr/bin:/bin";
  env["FAKE_SUDO_LOG"] = log;

  testing::RunOptions run;
  run.program = setpriv;
  run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", installed, "update"};
  run.env = env;
  auto r = testing::runProgram(run);

  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
  auto temps = entries(dir.file("tmp"));
  ASSERT_EQ(temps.size(), 1u) << r.out;
  const std::string temp = temps[0];
  EXPECT_EQ(temp.rfind(dir.file("tmp/kest-container-update-"), 0), 0u) << temp;
  EXPECT_NE(
      r.out.find("  Cập nhật: " + installed + "\n  ✕ Cập nhật thất bại: exit status 1\n  Thử: sudo cp " +
                 temp + " " + installed + "\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("Sorry, user nobody may not run sudo."), std::string::npos) << r.err;
  EXPECT_EQ(readFile(log),
            "cp " + temp + " " + dir.file("bin/") + fs::path(temp).filename().string() + ".new\n");
  // The suggested command has what it needs: the verified release, executable.
  EXPECT_EQ(readFile(temp), release);
  EXPECT_EQ(fs::status(temp).permissions(), fs::perms(0755));
  EXPECT_EQ(readFile(installed), original);
  EXPECT_EQ(entries(dir.file("bin")), std::vector<std::string>{installed});
}

// The release's digest, signature and base64 come from libsodium, linked in; the tool has no
// OpenSSL of its own (its TLS is the libcurl it opens on first use): none of OpenSSL's symbols
// is defined in the program and no libcrypto or libssl is among the libraries it needs.
TEST(ReleaseBinary, LinksNoOpenSSLOfItsOwn) {
  auto tool = [](const std::string& program, const std::vector<std::string>& args) {
    testing::RunOptions run;
    run.program = program;
    run.args = args;
    run.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    return testing::runProgram(run);
  };
  auto symbols = tool("nm", {"--defined-only", "--extern-only", KEST_BINARY});
  ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
  std::istringstream lines(symbols.out);
  std::vector<std::string> openssl;
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(line.rfind(' ') + 1);
    for (std::string_view prefix : {"OPENSSL_", "CRYPTO_", "EVP_", "ERR_", "SHA256_", "SSL_", "BIO_"}) {
      if (name.starts_with(prefix)) openssl.push_back(name);
    }
  }
  EXPECT_TRUE(openssl.empty()) << openssl.size() << " OpenSSL symbols, the first " << openssl.front();
  EXPECT_NE(symbols.out.find(" crypto_hash_sha256_update\n"), std::string::npos);

  auto dynamic = tool("readelf", {"--dynamic", KEST_BINARY});
  ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("libcrypto"), std::string::npos) << dynamic.out;
  EXPECT_EQ(dynamic.out.find("libssl"), std::string::npos) << dynamic.out;
}

}  // namespace
}  // namespace kest
