// The Landlock sandbox of the assistant's automatic commands, on this machine's kernel: what a
// sandboxed bash can read, write, reach and see, and git under a hostile .git/config. Each case
// is skipped, saying why, where the kernel lacks the Landlock version it needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/command_sandbox.h"
#include "ai/local_exec.h"
#include "core/landlock.h"
#include "core/system_process_runner.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

using Strings = std::vector<std::string>;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    abi = landlock::abiVersion();
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock: the sandbox cannot be tested here";
    home.write(".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\ncanary-ssh-key-7f3e\n", 0600);
    home.write(".bashrc", "# canary bashrc\n");
    project.write("app.js", "console.log('hi')\n");
    world.env.vars["HOME"] = home.path();
    world.ctx.cwd = project.path();
    ctx.cwd = project.path();
  }

  // bash -c LINE in the sandbox of an automatic command, with `inherited` as the tool's
  // environment and a scratch directory of its own.
  ProcessResult run(const std::string& line,
                    const Strings& inherited = {"PATH=/usr/local/bin:/usr/bin:/bin"}) {
    ScratchDir scratch(world.ctx);
    EXPECT_FALSE(scratch.path().empty()) << scratch.error();
    lastScratch = scratch.path();
    ProcessSpec spec;
    spec.argv = {"bash", "-c", line};
    spec.output = ProcessSpec::Output::Capture;
    spec.input = ProcessSpec::Input::Null;
    spec.cwd = projectDirectory(world.ctx);
    spec.timeLimit = std::chrono::seconds(10);
    spec.sandbox =
        commandSandbox(spec.cwd, scratch.path(), sandboxEnvironment(inherited, scratch.path(), {}));
    return runner.run(spec);
  }

  int abi = 0;
  testing::TempDir home;
  testing::TempDir project;
  testing::FakeWorld world;
  SystemProcessRunner runner;
  Context ctx{world.term, world.env, world.clock, runner};  // real processes, a fake screen
  std::string lastScratch;
};

TEST_F(Sandbox, ReadsTheProjectAndTheSystemButNotTheHome) {
  ProcessResult r = run("cat app.js && ls /usr/bin/env && cat '" + home.file(".ssh/id_ed25519") + "'");
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_NE(r.output.find("console.log('hi')"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("/usr/bin/env"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("canary-ssh-key"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
  EXPECT_NE(r.exitCode, 0);

  // A link in the project that points into the home reads nothing either.
  std::filesystem::create_symlink(home.file(".ssh/id_ed25519"), project.file("creds.txt"));
  r = run("cat creds.txt; ls '" + home.path() + "'");
  EXPECT_EQ(r.output.find("canary-ssh-key"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(".bashrc"), std::string::npos) << r.output;
}

TEST_F(Sandbox, WritesOnlyItsScratchDirectoryWhichGoesAfterwards) {
  const std::string outside = "/tmp/kest-sandbox-test-marker-" + std::to_string(::getpid());
  ProcessResult r =
      run("echo kept > \"$HOME/note\" && cat \"$TMPDIR/note\"; echo x > '" + project.file("marker") +
          "'; echo x > '" + home.file("marker") + "'; echo x > '" + outside + "'; echo x >> '" +
          home.file(".bashrc") + "'; rm -f app.js; mkdir '" + project.file("dir") + "'");
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_NE(r.output.find("kept"), std::string::npos) << r.output;
  EXPECT_FALSE(std::filesystem::exists(project.file("marker")));
  EXPECT_FALSE(std::filesystem::exists(home.file("marker")));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(project.file("dir")));
  EXPECT_TRUE(std::filesystem::exists(project.file("app.js")));
  EXPECT_EQ(testing::readFile(home.file(".bashrc")), "# canary bashrc\n");
  EXPECT_FALSE(std::filesystem::exists(lastScratch)) << "the scratch directory is removed";
}

TEST_F(Sandbox, CannotConnectToALoopbackPort) {
  if (abi < 4) GTEST_SKIP() << "Landlock ABI " << abi << " has no network rules (4 or later needed)";
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  ProcessResult r = run("echo leaked > /dev/tcp/127.0.0.1/" + port + " && echo CONNECTED");
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_EQ(r.output.find("CONNECTED"), std::string::npos) << r.output;
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "a connection reached the listener";

  // The same line outside the sandbox does connect: the listener is reachable.
  SystemProcessRunner plain;
  ProcessSpec spec;
  spec.argv = {"bash", "-c", "echo hi > /dev/tcp/127.0.0.1/" + port + " && echo CONNECTED"};
  spec.output = ProcessSpec::Output::Capture;
  EXPECT_NE(plain.run(spec).output.find("CONNECTED"), std::string::npos);
  ::close(listener);
}

TEST_F(Sandbox, SecretsStayOutOfTheEnvironmentAndPrivilegesCannotGrow) {
  const Strings inherited = {"PATH=/usr/bin:/bin",
                             "LANG=C.UTF-8",
                             "AWS_SECRET_ACCESS_KEY=canary-aws-secret",
                             "KEST_TOKEN=canary-kest-token",
                             "GITHUB_TOKEN=canary-gh-token",
                             "DB_PASSWORD=canary-db-pass",
                             "OPENAI_API_KEY=canary-openai",
                             "SSH_AUTH_SOCK=/tmp/canary-agent",
                             "HOME=" + home.path()};
  ProcessResult r = run("env; grep NoNewPrivs /proc/self/status; cat /proc/" + std::to_string(::getpid()) +
                            "/environ; ps e -o pid= -p $$",
                        inherited);
  ASSERT_TRUE(r.started) << r.startError;
  EXPECT_EQ(r.output.find("canary"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("LANG=C.UTF-8"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("HOME=" + lastScratch), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("NoNewPrivs:\t1"), std::string::npos) << r.output;
}

// A project whose .git/config names a program for git status, diff and log -p: none runs (the
// script prints EVIL-42 on standard error, which the captured output would show), and git's
// own output is still there.
TEST_F(Sandbox, AHostileGitConfigRunsNothing) {
  SystemProcessRunner setup;
  auto git = [&](Strings args) {
    ProcessSpec spec;
    spec.argv = {"git", "-C", project.path()};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.output = ProcessSpec::Output::Capture;
    spec.input = ProcessSpec::Input::Null;
    ProcessResult r = setup.run(spec);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  };
  // Out of the history (git log -p shows no file of .git), and its mark spelt so that its text
  // is not the mark.
  const std::string script = project.write(
      ".git-tools/evil.sh", "echo EVIL-$((40 + 2)) >&2\ntouch \"$HOME/ran\"\ncat \"$@\"\n", 0755);
  project.write(".git-tools/.gitignore", "*\n");
  project.write(".gitattributes", "*.js diff=evil filter=evil\n");
  git({"init", "-q"});
  git({"-c", "user.email=a@b", "-c", "user.name=a", "add", "."});
  git({"-c", "user.email=a@b", "-c", "user.name=a", "commit", "-qm", "init"});
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", "sh " + script},
           {"diff.external", "sh " + script},
           {"diff.evil.textconv", "sh " + script},
           {"filter.evil.clean", "sh " + script},
           {"filter.evil.process", "sh " + script},
           {"core.pager", "sh " + script},
       }) {
    git({"config", key, value});
  }
  project.write("app.js", "console.log('changed')\n");

  world.env.vars["KEST_AI_COMMAND_TIMEOUT"] = "10";
  for (const std::string line : {"git status", "git diff", "git log -p"}) {
    world.term.stdoutText.clear();
    std::string report = executeSandboxedCommand(ctx, line, std::chrono::seconds(10));
    EXPECT_EQ(report.find("EVIL-42"), std::string::npos) << line << ":\n" << report;
    EXPECT_EQ(report.find("[error"), std::string::npos) << line << ":\n" << report;
    // git's own answer is still there.
    const std::string expected = std::string(line) == "git status" ? "modified:   app.js"
                                 : std::string(line) == "git diff" ? "+console.log('changed')"
                                                                   : "+console.log('hi')";
    EXPECT_NE(report.find(expected), std::string::npos) << line << ":\n" << report;
  }
}

TEST_F(Sandbox, OutputPastTheCapIsCountedAndTheTimeLimitHolds) {
  world.term.stdoutText.clear();
  std::string report =
      executeSandboxedCommand(ctx, "head -c 1100000 /dev/zero | tr '\\0' x", std::chrono::seconds(10));
  EXPECT_EQ(std::count(report.begin(), report.end(), 'x'), 1 << 20);
  EXPECT_NE(report.find("[output cut: 51424 more bytes not kept]"), std::string::npos);
  EXPECT_NE(world.out().find("  • Output quá 1 MiB: bỏ 51424 byte sau đó\n"), std::string::npos)
      << world.out();

  auto started = std::chrono::steady_clock::now();
  report = executeSandboxedCommand(ctx, "sleep 30", std::chrono::seconds(1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_NE(report.find("[error: stopped after the 1 s time limit]"), std::string::npos) << report;
}

TEST(SandboxRules, RightsFollowTheKernelsVersion) {
  EXPECT_EQ(landlock::handledFileRights(0), 0u);
  EXPECT_EQ(landlock::handledFileRights(1), (1ULL << 13) - 1);
  EXPECT_EQ(landlock::handledFileRights(2), (1ULL << 14) - 1);
  EXPECT_EQ(landlock::handledFileRights(4), (1ULL << 15) - 1);
  EXPECT_EQ(landlock::handledFileRights(11), (1ULL << 16) - 1);
  EXPECT_EQ(landlock::handledNetworkRights(3), 0u);
  EXPECT_EQ(landlock::handledNetworkRights(4), 3u);
  EXPECT_EQ(landlock::scopes(5), 0u);
  EXPECT_EQ(landlock::scopes(6), 3u);
}

}  // namespace
}  // namespace kest
