// The docker toolchain against a scripted process runner: the Docker check and its install
// offer, the Linux installer, the registry login and the build-and-push sequence.
#include "deploy/docker.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/deploy_texts.h"
#include "core/settings.h"
#include "deploy/build_push.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

// The lines deploy and push give the build (each command's own, checked in its tests).
const BuildLines kDeployLines{"  Docker build thất bại",
                              "  📤 Pushing to registry (chỉ gửi layers thay đổi)..."};
// The failure text differs from the deploy one ("Build thất bại" against "Docker build thất bại"),
// so a test can tell that the printed line came from the argument and is not fixed in the build
// code.
const BuildLines kPushLines{"  Build thất bại", "  📤 Pushing (chỉ layers thay đổi)..."};
// These tests are about the build and the push; the smoke run between them has its own.
const SmokeCheck kNoSmoke{.skip = true};

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Taken from the settings, so the expected commands follow whatever registry host the build is
// configured with.
const std::string kRegistry(settings::kRegistryHost);
// Also a key into Machine::answers. The lookup needs the exact argument list, so a changed flag in
// checkDocker would miss the entry and get the default exit 0 instead of the scripted answer.
const Args kVersion{"docker", "version", "--format", "{{.Client.Version}}"};
const Args kInfo{"docker", "info"};

using testing::exited;

// A process that never started: only startError is set and the other fields keep their defaults.
// This differs from exited(127), where something ran and reported the shell's status for an
// unknown command.
ProcessResult notFound() {
  ProcessResult r;
  r.startError = "executable file not found in $PATH";
  return r;
}

// A machine whose programs answer from a table keyed by the whole argument list; anything
// not in the table exits 0. An entry with several answers gives them in order, the last
// one repeating.
struct Machine {
  // A stored vector must hold at least one result, because the handler takes front() without
  // looking at the size.
  std::map<Args, std::vector<ProcessResult>> answers;

  // The handler keeps a pointer to this Machine, so the Machine must stay alive and in place while
  // the runner is used. The table is read at the time of the call, so answers added or replaced
  // after install still count. Only argv takes part in the lookup; the working directory, input
  // and output modes are left to the tests to check in procs.calls.
  void install(testing::FakeProcessRunner& procs) {
    procs.handler = [this](const ProcessSpec& spec) {
      auto it = answers.find(spec.argv);
      if (it == answers.end()) return exited(0);
      // Copied before the erase, which would destroy the element. With {notFound(), exited(0)} the
      // first call returns notFound() and drops it, and the second and later calls return
      // exited(0), because a single remaining answer is never removed.
      ProcessResult r = it->second.front();
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return r;
    };
  }
};

// Reduces the recorded calls to their argument lists in call order, so one comparison covers which
// commands ran, how often and in what sequence.
std::vector<Args> argvs(const testing::FakeProcessRunner& procs) {
  std::vector<Args> out;
  for (const auto& call : procs.calls) out.push_back(call.argv);
  return out;
}

// A fixture with a scratch home, a project directory and a runner that answers from machine.
// Output and recorded calls pile up in a world, so tests that loop over cases create a FakeWorld
// per pass and install a Machine on it where they need scripted answers.
class DockerTest : public ::testing::Test {
 protected:
  // HOME points into the scratch directory, so the configuration comes from there and not from the
  // account running the tests. The .kest directory must exist before writeConfig, since opening a
  // file stream does not create directories.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.env.vars["USER"] = "alice";
    world.ctx.cwd = root + "/project";
    machine.install(world.procs);
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // code under test opens the file.
  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }

  testing::TempDir scratch;
  std::string root;
  testing::FakeWorld world;
  Machine machine;
};

TEST(SanitizeNameTest, MakesAnAppNameFromAnyText) {
  const std::string fifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
  // Guards the hand-typed input: it has to be longer than the 40 bytes that are kept. The expected
  // name is the 26 lower-cased capitals followed by the 14 letters a to n.
  ASSERT_EQ(fifty.size(), 50u);
  // Letters are lower-cased, blanks and underscores become dashes, and other characters are
  // dropped. So "Dự án" keeps D, the blank and n, giving "d-n", and "ĐẶNG_Shop 2024" loses its
  // first two letters, giving "ng-shop-2024". A text with nothing usable gives an empty name, not
  // an error.
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"My App_x2", "my-app-x2"},
      {"Dự án", "d-n"},
      {fifty, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {"!@#$%^&*().,", ""},
      {"", ""},
      {"  __a  ", "----a--"},  // dashes are not collapsed or trimmed
      {"web.app:v2/x", "webappv2x"},
      {"ĐẶNG_Shop 2024", "ng-shop-2024"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},                // the Kelvin sign lower-cases to an ASCII k
      {"tab\there", "tabhere"},  // only blanks become dashes
      {"\xff\xfe"
       "ok",
       "ok"},  // invalid UTF-8 is dropped, not a failure
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeName(c.in), c.want) << c.in;
  // The cut is in bytes, after the replacements.
  EXPECT_EQ(sanitizeName(std::string(45, '_')), std::string(40, '-'));
}

// The local name carries a fixed prefix and no host, while the registry reference starts with the
// host, which is how docker knows where to push. The service image has no tag at all.
TEST(ImageNamesTest, LocalRegistryAndServiceNames) {
  EXPECT_EQ(localImageName("web", "latest"), "kest-app-web:latest");
  EXPECT_EQ(registryReference(kRegistry, "web", "v2"), kRegistry + "/web:v2");
  EXPECT_EQ(serviceImage("127.0.0.1:5000", "web"), "127.0.0.1:5000/web");
}

// KEST_REGISTRY_HOST names the registry at run time; only a host or host:port is taken, so
// the value can never become another argument of docker or a path in the image name.
TEST(ImageNamesTest, TheRegistryHostFromTheEnvironment) {
  // The refused rows sit at the edges of the accepted form: ports 0 and 65536 lie just outside 1
  // to 65535, "host:" has a colon with no port, "[::1" lacks its closing bracket, and
  // "-password=x" would read as an option on a command line.
  const struct {
    const char* value;  // nullptr: unset
    const char* host;   // nullptr: refused
  } cases[] = {
      {nullptr, nullptr},  // the built-in one, checked below
      {"", nullptr},
      {"127.0.0.1:5000", "127.0.0.1:5000"},
      {"registry.example.test", "registry.example.test"},
      {"reg-1.example.test:443", "reg-1.example.test:443"},
      {"[::1]:5000", "[::1]:5000"},
      {"localhost", "localhost"},
      {"-password=x", nullptr},
      {"127.0.0.1:5000/evil", nullptr},
      {"host name", nullptr},
      {"host:0", nullptr},
      {"host:65536", nullptr},
      {"host:", nullptr},
      {".host", nullptr},
      {"[]:5000", nullptr},
      {"[::1", nullptr},
      {"host\n", nullptr},
  };
  // A fresh world per row keeps a value set by one row from reaching the next.
  for (const auto& c : cases) {
    testing::FakeWorld world;
    // An unset variable is modelled by leaving the key out of the map; a null pointer could not be
    // turned into a string anyway.
    if (c.value) world.env.vars["KEST_REGISTRY_HOST"] = c.value;
    auto host = registryHost(world.env);
    // Must come before the look at c.host: these two rows also hold a null host, but for them it
    // means the built-in registry and not a refusal.
    if (!c.value || std::string(c.value).empty()) {
      ASSERT_TRUE(host) << (c.value ? "empty" : "unset");
      EXPECT_EQ(*host, kRegistry);
    } else if (c.host) {
      ASSERT_TRUE(host) << c.value;
      EXPECT_EQ(*host, c.host);
    } else {
      ASSERT_FALSE(host) << c.value;
      // rfind with position 0 can only match at the start, so this is a prefix test. The text
      // after the opening quote depends on the row and is not pinned.
      EXPECT_EQ(
          host.error().message.rfind("KEST_REGISTRY_HOST is not a registry host (host or host:port): \"", 0),
          0u)
          << host.error().message;
    }
  }
}

// The scripted version has a blank before it and a line end after it; both must be gone before the
// "v" is put in front.
TEST_F(DockerTest, DockerReadyPrintsTheTrimmedVersion) {
  machine.answers[kVersion] = {exited(0, " 27.0.1\n")};
  EXPECT_EQ(checkDocker(world.ctx), Outcome::Ok);
  EXPECT_EQ(world.out(), "  🐳 Docker:   v27.0.1\n");
  // Fatal on a mismatch, because the lines below index the first two calls.
  ASSERT_EQ(argvs(world.procs), (std::vector<Args>{kVersion, kInfo}));
  EXPECT_EQ(world.procs.calls[0].output, ProcessSpec::Output::Capture);
  // Docker's own report must not reach the terminal; whether it is captured or discarded is left
  // open.
  EXPECT_NE(world.procs.calls[1].output, ProcessSpec::Output::Inherit);
  for (const auto& call : world.procs.calls) EXPECT_EQ(call.input, ProcessSpec::Input::Null);
}

// The client can print its version without a daemon, while docker info needs one. A good version
// followed by a failing info is therefore how a stopped daemon is told apart from a missing
// docker.
TEST_F(DockerTest, DaemonDownWarnsWithTheClientVersion) {
  machine.answers[kVersion] = {exited(0, "27.0.1\n")};
  machine.answers[kInfo] = {exited(1, "Cannot connect to the Docker daemon")};
  // With colour on, the escape codes are part of the compared text: the warning is wrapped with
  // its line end inside the colour, and the hint after it stays plain.
  world.ctx.color = true;
  EXPECT_EQ(checkDocker(world.ctx), Outcome::Failed);
  EXPECT_EQ(world.out(),
            "\x1b[33m  ⚠ Docker v27.0.1 (daemon chưa chạy)\n\x1b[0m"
            "  Khởi động Docker Desktop hoặc: sudo systemctl start docker\n");
}

TEST_F(DockerTest, MissingDockerAndNoGivesTheManualHint) {
  // Docker counts as missing both when the program cannot be started and when the call ends with
  // 127, and both must lead to the same offer.
  for (auto version : {notFound(), exited(127)}) {
    testing::FakeWorld w;
    w.term.input = "n\nnext line\n";
    machine.answers[kVersion] = {version};
    machine.install(w.procs);
    EXPECT_EQ(checkDocker(w.ctx), Outcome::Declined);
    // The typed answer is not part of the captured output, so the manual hint follows the prompt
    // on the same line.
    EXPECT_EQ(w.out(),
              "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]:   Cài thủ công: kest-container setup\n");
    EXPECT_EQ(argvs(w.procs), std::vector<Args>{kVersion});
    // Exactly one line was read: the next prompt still finds its own.
    auto next = w.term.readLine();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, "next line");
  }
}

// End of input must not be taken for the empty line that means yes. An input of "\n" installs,
// while no input at all installs nothing and returns Failed, where a typed "n" returns Declined.
TEST_F(DockerTest, EndOfInputAtTheOfferInstallsNothing) {
  machine.answers[kVersion] = {notFound()};
  world.term.input = "";
  EXPECT_EQ(checkDocker(world.ctx), Outcome::Failed);
  EXPECT_EQ(world.out(),
            "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]:   Cài thủ công: kest-container setup\n");
  EXPECT_EQ(argvs(world.procs), std::vector<Args>{kVersion});
}

TEST_F(DockerTest, YesOrEmptyAnswerInstallsAndChecksTheVersionAgain) {
  // Case and surrounding blanks do not matter, and the last entry shows that a final line without
  // a line end still counts as an answer.
  for (std::string answer : {"YES\n", "\n", "y\n", "  Yes \t\n", "Y"}) {
    testing::FakeWorld w;
    w.term.input = answer;
    // As root the installer skips the usermod step and its message, which keeps the expected
    // commands at five and the output free of the group notice.
    w.env.vars["USER"] = "root";
    Machine m;
    // The first version check finds no docker and the second, made after the installation,
    // succeeds.
    m.answers[kVersion] = {notFound(), exited(0, "27.0.1\n")};
    m.install(w.procs);
    EXPECT_EQ(checkDocker(w.ctx), Outcome::Ok) << answer;
    EXPECT_EQ(w.out(), "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]: \n  🐳 Docker:   v27.0.1\n")
        << answer;
    // After an installation only the version is asked again. No docker info follows, so Ok on this
    // path says that the client works, not that the daemon answered.
    const std::vector<Args> want{kVersion,
                                 {"sudo", "apt-get", "install", "-y", "docker.io"},
                                 {"sudo", "systemctl", "start", "docker"},
                                 {"sudo", "systemctl", "enable", "docker"},
                                 kVersion};
    EXPECT_EQ(argvs(w.procs), want) << answer;
  }
}

TEST_F(DockerTest, AnyOtherAnswerDeclines) {
  // The whole trimmed answer has to match, not just its first letter: "yess" and "y es" both begin
  // with y and still decline. The Vietnamese yes, "có", declines as well.
  for (std::string answer : {"no\n", "yess\n", "có\n", "y es\n"}) {
    testing::FakeWorld w;
    w.term.input = answer;
    machine.install(w.procs);
    machine.answers[kVersion] = {notFound()};
    EXPECT_EQ(checkDocker(w.ctx), Outcome::Declined) << answer;
    EXPECT_EQ(w.procs.calls.size(), 1u) << answer;
  }
}

TEST_F(DockerTest, InstalledButVersionStillFailingAsksForARestart) {
  // A single answer repeats, so the check after the installation fails like the first one. The
  // apt-get call is not in the table and exits 0, which makes the installation itself succeed.
  machine.answers[kVersion] = {notFound()};
  world.term.input = "y\n";
  // An empty user skips the group step, whose notice would otherwise appear in the expected
  // output.
  world.env.vars["USER"] = "";
  EXPECT_EQ(checkDocker(world.ctx), Outcome::Failed);
  EXPECT_EQ(world.out(),
            "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]: \n"
            "  ⚠ Docker đã cài nhưng cần restart terminal\n");
  EXPECT_EQ(argvs(world.procs).back(), kVersion);
}

// Mixes an installer that cannot be started with ones that exit with an error; both only move the
// installer on to the next candidate. When the last one fails too, neither the restart notice nor
// the manual hint is printed.
TEST_F(DockerTest, FailedInstallEndsTheCheckWithoutAnotherLine) {
  machine.answers[kVersion] = {notFound()};
  machine.answers[{"sudo", "apt-get", "install", "-y", "docker.io"}] = {exited(100)};
  machine.answers[{"sudo", "yum", "install", "-y", "docker"}] = {notFound()};
  machine.answers[{"sudo", "dnf", "install", "-y", "docker"}] = {exited(1)};
  machine.answers[{"sudo", "pacman", "-S", "--noconfirm", "docker"}] = {exited(1)};
  world.term.input = "\n";
  EXPECT_EQ(checkDocker(world.ctx), Outcome::Failed);
  EXPECT_EQ(world.out(), "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]: \n");
  EXPECT_EQ(world.procs.calls.size(), 5u);  // the version check and the four installers
}

// With an empty table all commands exit 0, so apt-get wins at once. The service is then started
// and enabled, and the user from the environment is added to the group last.
TEST_F(DockerTest, InstallerAddsTheUserToTheDockerGroup) {
  EXPECT_TRUE(installDockerLinux(world.ctx));
  const std::vector<Args> want{{"sudo", "apt-get", "install", "-y", "docker.io"},
                               {"sudo", "systemctl", "start", "docker"},
                               {"sudo", "systemctl", "enable", "docker"},
                               {"sudo", "usermod", "-aG", "docker", "alice"}};
  ASSERT_EQ(argvs(world.procs), want);
  // The package manager talks to the terminal; the rest is silent.
  EXPECT_EQ(world.procs.calls[0].output, ProcessSpec::Output::Inherit);
  for (size_t i = 1; i < world.procs.calls.size(); ++i) {
    EXPECT_EQ(world.procs.calls[i].output, ProcessSpec::Output::Discard) << i;
  }
  // No child reads the tool's standard input (the shared reader owns it).
  for (const auto& call : world.procs.calls) EXPECT_EQ(call.input, ProcessSpec::Input::Null);
  // Linux applies a new group membership only to new login sessions, so the user has to be told
  // even though usermod succeeded.
  EXPECT_EQ(world.out(), "\n  ⚠ Đã thêm alice vào group docker. Logout/login lại hoặc chạy: newgrp docker\n");
}

TEST_F(DockerTest, InstallerAsRootOrWithoutUserSkipsTheGroup) {
  for (std::string user : {"root", ""}) {
    testing::FakeWorld w;
    w.env.vars["USER"] = user;
    EXPECT_TRUE(installDockerLinux(w.ctx)) << user;
    EXPECT_EQ(w.procs.calls.size(), 3u) << user;
    // Element 1 is the program run under sudo. at() throws on a shorter list instead of reading
    // past its end.
    for (const auto& call : w.procs.calls) EXPECT_NE(call.argv.at(1), "usermod") << user;
    EXPECT_EQ(w.out(), "") << user;
  }
  // Here the test sets no USER entry, a different case from the empty string in the loop above,
  // and the group step is skipped all the same.
  testing::FakeWorld unset;
  EXPECT_TRUE(installDockerLinux(unset.ctx));
  EXPECT_EQ(unset.procs.calls.size(), 3u);
}

TEST_F(DockerTest, InstallerStopsAtTheFirstPackageManagerThatWorks) {
  machine.answers[{"sudo", "apt-get", "install", "-y", "docker.io"}] = {notFound()};
  machine.answers[{"sudo", "yum", "install", "-y", "docker"}] = {exited(1)};
  // Enters through installDocker and not installDockerLinux, so the order of the package managers
  // is checked from that call as well.
  EXPECT_TRUE(installDocker(world.ctx));
  const auto calls = argvs(world.procs);
  // Only a lower bound, because the service and group commands follow. Calls 0 and 1 are the
  // failing apt-get and yum, which puts dnf at index 2.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[2], (Args{"sudo", "dnf", "install", "-y", "docker"}));
  for (const auto& call : calls) EXPECT_NE(call.at(1), "pacman");
}

// The four are tried in a fixed order. Since none succeeds, no systemctl or usermod may follow,
// which the comparison of the complete list proves.
TEST_F(DockerTest, InstallerWithoutAnyPackageManagerTriesEachOnce) {
  for (const Args& installer : std::vector<Args>{{"sudo", "apt-get", "install", "-y", "docker.io"},
                                                 {"sudo", "yum", "install", "-y", "docker"},
                                                 {"sudo", "dnf", "install", "-y", "docker"},
                                                 {"sudo", "pacman", "-S", "--noconfirm", "docker"}}) {
    machine.answers[installer] = {exited(1)};
  }
  EXPECT_FALSE(installDockerLinux(world.ctx));
  const std::vector<Args> want{{"sudo", "apt-get", "install", "-y", "docker.io"},
                               {"sudo", "yum", "install", "-y", "docker"},
                               {"sudo", "dnf", "install", "-y", "docker"},
                               {"sudo", "pacman", "-S", "--noconfirm", "docker"}};
  EXPECT_EQ(argvs(world.procs), want);
  EXPECT_EQ(world.out(), "");
}

TEST_F(DockerTest, TryCmdRunsUnderSudoAndReportsTheExitStatus) {
  // Nothing is scripted for this command yet, so it exits 0. The same command is then scripted to
  // exit 2 and to fail to start, and both must give false.
  EXPECT_TRUE(tryCmd(world.ctx, "apt-get", {"update"}));
  machine.answers[{"sudo", "apt-get", "update"}] = {exited(2)};
  EXPECT_FALSE(tryCmd(world.ctx, "apt-get", {"update"}));
  machine.answers[{"sudo", "apt-get", "update"}] = {notFound()};
  EXPECT_FALSE(tryCmd(world.ctx, "apt-get", {"update"}));
  // The calls add up over the three runs, so index 0 is the successful first one.
  EXPECT_EQ(world.procs.calls.at(0).argv, (Args{"sudo", "apt-get", "update"}));
  EXPECT_EQ(world.procs.calls.at(0).output, ProcessSpec::Output::Inherit);
}

TEST_F(DockerTest, ManualInstallShowsADownloadThenRunCommand) {
  printManualDockerInstall(world.ctx);
  const std::string out = world.out();
  // Only the beginning of the text and the shape of the command are pinned, not the download
  // address.
  ASSERT_EQ(out.rfind("  Cài Docker thủ công:\n    ", 0), 0u) << out;
  EXPECT_NE(out.find("-o get-docker.sh && sudo sh get-docker.sh\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('|'), std::string::npos) << "never pipes a download into a shell: " << out;
}

TEST_F(DockerTest, LoginGivesTheTokenOnlyOnStandardInput) {
  const std::string token = "kest_s3cret-token";
  // The first raw literal ends just after the opening quote of the token value, and the last one
  // supplies the closing quote and brace, so the token lands inside valid JSON.
  writeConfig(R"({"api_endpoint":"http://kest.test/api","token":")" + token + R"("})");
  loginRegistry(world.ctx, kRegistry);
  ASSERT_EQ(world.procs.calls.size(), 1u);
  const ProcessSpec& call = world.procs.calls[0];
  EXPECT_EQ(call.argv, (Args{"docker", "login", kRegistry, "-u", "kest", "--password-stdin"}));
  EXPECT_EQ(call.input, ProcessSpec::Input::Text);
  EXPECT_EQ(call.stdinText, token);  // no line end after it
  EXPECT_NE(call.output, ProcessSpec::Output::Inherit);
  // Command lines can be read from the system's process list, so no argument may contain even part
  // of the token.
  for (const auto& arg : call.argv) EXPECT_EQ(arg.find("s3cret"), std::string::npos);
  EXPECT_EQ(world.out(), "");
  EXPECT_EQ(world.term.stderrText, "");
}

TEST_F(DockerTest, LoginUsesTheTokenFromTheEnvironment) {
  // The file has no token, which leaves KEST_TOKEN as the only source. The test does not settle
  // which one wins when both are set.
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  world.env.vars["KEST_TOKEN"] = "env-token";
  loginRegistry(world.ctx, kRegistry);
  ASSERT_EQ(world.procs.calls.size(), 1u);
  EXPECT_EQ(world.procs.calls[0].stdinText, "env-token");
}

// A missing file, an empty token and unreadable JSON all end the login quietly. The test uses no
// return value, so the absence of calls and output is what shows it.
TEST_F(DockerTest, LoginWithoutTokenRunsNothing) {
  loginRegistry(world.ctx, kRegistry);  // no configuration file at all
  writeConfig(R"({"api_endpoint":"http://kest.test/api","token":""})");
  loginRegistry(world.ctx, kRegistry);
  writeConfig("{not json");
  loginRegistry(world.ctx, kRegistry);
  EXPECT_TRUE(world.procs.calls.empty());
  EXPECT_EQ(world.out(), "");
}

// A build as nextImageBuild makes one: its own tag and its labels, one --label argument each.
const ImageBuild kBuild{"20270103-202300-abc1234",
                        {{"org.opencontainers.image.revision", "abc1234"},
                         {"org.opencontainers.image.created", "2027-01-03T20:23:00Z"},
                         {"org.opencontainers.image.source", "https://example.test/org/web.git"}}};
// Serves both as the expected command and as the key that scripts a build result, so the order of
// the flags and labels matters. It names the app web; a build for another app does not match it
// and exits 0.
const Args kBuildArgs{"docker",     "build",
                      "--platform", "linux/amd64",
                      "-t",         "kest-app-web:20270103-202300-abc1234",
                      "-t",         "kest-app-web:latest",
                      "--label",    "org.opencontainers.image.revision=abc1234",
                      "--label",    "org.opencontainers.image.created=2027-01-03T20:23:00Z",
                      "--label",    "org.opencontainers.image.source=https://example.test/org/web.git",
                      "."};

TEST_F(DockerTest, BuildAndPushTagsAndPushesTheBuildsOwnTagAndLatest) {
  // Supplies a token. Without one the login is left out and the pushes move up one place in the
  // list of calls.
  writeConfig(testing::kLoggedInConfig);
  EXPECT_TRUE(buildAndPushImage(world.ctx, kRegistry, "web", kBuild, kDeployLines, kNoSmoke, 8080));
  // Both tag commands start from the build's own tag and not from the local latest, so the two
  // registry names point to the image just built. The login comes after tagging and before the
  // first push.
  const std::vector<Args> want{
      kBuildArgs,
      {"docker", "tag", "kest-app-web:20270103-202300-abc1234", kRegistry + "/web:20270103-202300-abc1234"},
      {"docker", "tag", "kest-app-web:20270103-202300-abc1234", kRegistry + "/web:latest"},
      {"docker", "login", kRegistry, "-u", "kest", "--password-stdin"},
      {"docker", "push", kRegistry + "/web:20270103-202300-abc1234"},
      {"docker", "push", kRegistry + "/web:latest"},
  };
  ASSERT_EQ(argvs(world.procs), want);
  const auto& calls = world.procs.calls;
  // The build context is ".", so the working directory decides which files docker sends.
  EXPECT_EQ(calls[0].cwd, world.ctx.cwd);
  EXPECT_EQ(calls[0].output, ProcessSpec::Output::Inherit);
  EXPECT_EQ(calls[1].output, ProcessSpec::Output::Discard);
  EXPECT_EQ(calls[2].output, ProcessSpec::Output::Discard);
  EXPECT_EQ(calls[4].output, ProcessSpec::Output::Inherit);
  EXPECT_EQ(calls[5].output, ProcessSpec::Output::Inherit);
  EXPECT_EQ(world.out(),
            "  🐳 Building: kest-app-web:20270103-202300-abc1234\n\n"
            "\n  ✓ Build thành công!\n"
            "\n  📤 Pushing to registry (chỉ gửi layers thay đổi)...\n\n"
            "\n  ✓ Push thành công!\n");
}

// With --output json standard output holds the document alone: docker's own output (build
// and push, which the user watches) goes to standard error with the tool's progress.
TEST_F(DockerTest, BuildAndPushKeepsStandardOutputForTheDocument) {
  writeConfig(testing::kLoggedInConfig);
  world.ctx.jsonOutput = true;
  EXPECT_TRUE(buildAndPushImage(world.ctx, kRegistry, "web", kBuild, kDeployLines, kNoSmoke, 8080));
  // Build, two tags, login and two pushes. The count is asserted first because the lines below
  // index all six.
  ASSERT_EQ(world.procs.calls.size(), 6u);
  EXPECT_EQ(world.procs.calls[0].output, ProcessSpec::Output::InheritToStderr);
  EXPECT_EQ(world.procs.calls[1].output, ProcessSpec::Output::Discard);
  EXPECT_EQ(world.procs.calls[2].output, ProcessSpec::Output::Discard);
  EXPECT_EQ(world.procs.calls[3].output, ProcessSpec::Output::Discard);
  EXPECT_EQ(world.procs.calls[4].output, ProcessSpec::Output::InheritToStderr);
  EXPECT_EQ(world.procs.calls[5].output, ProcessSpec::Output::InheritToStderr);
}

TEST_F(DockerTest, BuildAndPushForPushUsesItsOwnPushingLine) {
  world.ctx.color = true;
  // No configuration is written in this test, so there is no token. The app name "shop" shows that
  // the image name follows the argument.
  EXPECT_TRUE(buildAndPushImage(world.ctx, kRegistry, "shop", kBuild, kPushLines, kNoSmoke, 8080));
  EXPECT_EQ(world.out(),
            "  🐳 Building: \x1b[36mkest-app-shop:20270103-202300-abc1234\x1b[0m\n\n"
            "\n\x1b[32m  ✓ Build thành công!\n\x1b[0m"
            "\n  📤 Pushing (chỉ layers thay đổi)...\n\n"
            "\n\x1b[32m  ✓ Push thành công!\n\x1b[0m");
  // Without a token there is no login; the push still runs (and would fail on its own).
  EXPECT_EQ(world.procs.calls.size(), 5u);
}

TEST_F(DockerTest, BuildFailureEndsWithTheCommandsOwnLine) {
  const struct {
    // The lines passed in begin with two blanks, and the printed failure has the mark after them:
    // "  Build thất bại" comes out as "  ✕ Build thất bại".
    const BuildLines* lines;
    std::string line;
  } columns[] = {{&kDeployLines, "  ✕ Docker build thất bại"}, {&kPushLines, "  ✕ Build thất bại"}};
  for (const auto& column : columns) {
    testing::FakeWorld w;
    machine.answers[kBuildArgs] = {exited(1)};
    machine.install(w.procs);
    EXPECT_FALSE(buildAndPushImage(w.ctx, kRegistry, "web", kBuild, *column.lines, kNoSmoke, 8080));
    EXPECT_EQ(w.out(), "  🐳 Building: kest-app-web:20270103-202300-abc1234\n\n\n" + column.line + "\n");
    // Only the build itself ran: a failed build must not tag, log in or push.
    EXPECT_EQ(w.procs.calls.size(), 1u);
  }
}

// Either push failing fails the step; a failed push of the build's own tag pushes no latest.
TEST_F(DockerTest, PushFailureEndsWithThePushLine) {
  const std::string ownTag = kRegistry + "/web:20270103-202300-abc1234";
  const std::string latest = kRegistry + "/web:latest";
  for (const std::string& failing : {ownTag, latest}) {
    testing::FakeWorld w;
    Machine m;
    // Only this push is scripted to fail. For latest, the push of the build's own tag has already
    // succeeded by then.
    m.answers[{"docker", "push", failing}] = {exited(1)};
    m.install(w.procs);
    EXPECT_FALSE(buildAndPushImage(w.ctx, kRegistry, "web", kBuild, kDeployLines, kNoSmoke, 8080));
    const std::string out = w.out();
    const std::string tail =
        "\n  📤 Pushing to registry (chỉ gửi layers thay đổi)...\n\n\n  ✕ Push thất bại\n";
    // Keeps the subtraction below from wrapping around, which would make substr throw if the
    // output were shorter than the expected end.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.find("Push thành công"), std::string::npos);
    // The failing push must be the last command. For the build's own tag this proves that latest
    // was not attempted.
    EXPECT_EQ(argvs(w.procs).back(), (Args{"docker", "push", failing}));
  }
}

// A docker that cannot be started at all ends in the same line as a build that exits with an
// error.
TEST_F(DockerTest, MissingDockerFailsTheBuild) {
  machine.answers[kBuildArgs] = {notFound()};
  EXPECT_FALSE(buildAndPushImage(world.ctx, kRegistry, "web", kBuild, kDeployLines, kNoSmoke, 8080));
  EXPECT_NE(world.out().find("  ✕ Docker build thất bại\n"), std::string::npos);
}

}  // namespace
}  // namespace kest
