// doctor and setup against a scripted process runner, a temporary home and a temporary
// project directory.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "core/session.h"
#include "core/version.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

// Taken from the build constants, so the expected OS line is right on whichever platform the tests
// are built for.
const std::string kPlatform = std::string(kBuildOS) + "/" + std::string(kBuildArch);

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Compared word for word in answer() and in the expected calls. setup probes with plain "docker
// version", which is a different argument list and does not match this one.
const Args kVersion{"docker", "version", "--format", "{{.Client.Version}}"};
const Args kInfo{"docker", "info"};

using testing::exited;

// A filled startError means that the program never started, which is a different case from one
// that ran and exited with a non-zero code.
ProcessResult notFound() {
  ProcessResult r;
  r.startError = "exec: \"docker\": No such file or directory";
  return r;
}

// Missing makes each docker command fail to start. DaemonDown lets the version query succeed while
// "docker info" exits with 1. With Running both succeed.
enum class Docker { Missing, DaemonDown, Running };

// Gives each test its own home, project directory, process runner and service. The docker state is
// read when a command is run, so a test can change it between two runs of doctor without
// installing a new handler.
class DoctorCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    // Points the configuration lookup into the scratch directory, so the developer's own login is
    // neither read nor needed.
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    // Captures this and not the current state, which is why later assignments to docker take
    // effect.
    world.procs.handler = [this](const ProcessSpec& spec) { return answer(spec.argv); };
    // The service takes the stored token.
    http->replyData("GET", "/api/user", {{"name", "An"}, {"email", "an@kest.test"}});
    world.ctx.http = http;
  }

  // The order of the tests matters. Anything but docker succeeds, which lets the sudo commands of
  // setup pass; Missing is then decided before any argument list is compared; a docker command not
  // listed here succeeds.
  ProcessResult answer(const Args& argv) {
    if (argv.empty() || argv[0] != "docker") return exited(0);
    if (docker == Docker::Missing) return notFound();
    // The blank and the line feed are deliberate: the expected line says v27.0.1, so doctor has to
    // trim what the program printed.
    if (argv == kVersion) return exited(0, " 27.0.1\n");
    if (argv == kInfo) return exited(docker == Docker::Running ? 0 : 1);
    return exited(0);
  }

  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // command reads it. An existing file is replaced. projectFile works the same way.
  void config(const std::string& json) { std::ofstream(root + "/home/.kest/config.json") << json; }
  void projectFile(const std::string& name, const std::string& content) {
    std::ofstream(root + "/project/" + name) << content;
  }
  // A workstation where every check passes.
  void allInOrder() {
    docker = Docker::Running;
    config(R"({"token":"tok","email":"an@kest.test"})");
    projectFile(".kest.yml", "name: web\napp_id: 0123456789abcdef\n");
    projectFile("Dockerfile", "FROM nginx\n");
  }

  // Clears the recorded text and calls first, so that a test may run doctor several times and
  // compare each run alone. The outcome goes into a member, because the return value is the
  // output.
  std::string doctor() {
    world.term.stdoutText.clear();
    world.procs.calls.clear();
    outcome = testing::runCommand(world.ctx, session, "doctor", {});
    return world.out();
  }
  std::vector<Args> calls() const {
    std::vector<Args> out;
    for (const auto& call : world.procs.calls) out.push_back(call.argv);
    return out;
  }

  testing::FakeWorld world;
  // The context holds a second pointer to this transport. A test that puts in a new one must
  // assign world.ctx.http as well, or the command keeps talking to the old one.
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Session session;
  // Set by doctor() only; setup() leaves it as it was.
  Outcome outcome = Outcome::Ok;
  Docker docker = Docker::Running;
  testing::TempDir scratch;
  // The path of scratch, filled in SetUp; the helpers that write files depend on it.
  std::string root;
};

const std::string kTitle = "\n🩺 Kest Container Doctor\n\n";
// Either this or kProblems ends the report. Both begin with a line feed, which makes the empty
// line after the OS line.
const std::string kAllOK = "\n  Tất cả OK! Sẵn sàng deploy.\n\n";
const std::string kProblems = "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n";

TEST_F(DoctorCommandTest, EverythingInOrder) {
  // The app id 0123456789abcdef appears below as its first eight characters, 01234567.
  allInOrder();
  EXPECT_EQ(doctor(), kTitle +
                          "  ✓ Docker: v27.0.1\n"
                          "  ✓ Đăng nhập: an@kest.test\n"
                          "  ✓ App config: web (ID: 01234567)\n"
                          "  ✓ Dockerfile: có\n"
                          "  ℹ OS: " +
                          kPlatform + "\n" + kAllOK);
  EXPECT_EQ(outcome, Outcome::Ok);
  // The order counts as well: the version is asked first, and the daemon only after it has
  // answered.
  EXPECT_EQ(calls(), (std::vector<Args>{kVersion, kInfo}));
  // The token was tried with the service.
  ASSERT_EQ(http->calls(), (std::vector<std::string>{"GET /api/user"}));
  // The ASSERT above guarantees that there is a first request to index.
  const auto& headers = http->requests[0].headers;
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::pair<std::string, std::string>{"Authorization", "Bearer tok"}),
            headers.end());
  // The checks read nothing from standard input and show no program output.
  for (const auto& call : world.procs.calls) {
    // Captured output stays off the user's terminal, and a program that inherited standard input
    // could wait for the user or take input meant for something else.
    EXPECT_EQ(call.output, ProcessSpec::Output::Capture);
    EXPECT_NE(call.input, ProcessSpec::Input::Inherit);
  }
}

// A CI runner: no configuration file, only KEST_TOKEN. The login line names the account the
// service gives for the token, as it names the stored e-mail otherwise.
TEST_F(DoctorCommandTest, ATokenFromTheEnvironmentIsNamedByTheServiceAccount) {
  docker = Docker::Running;
  // SetUp writes no configuration, so this only spells out the precondition; removing a file that
  // is not there is no error.
  fs::remove(root + "/home/.kest/config.json");
  world.env.vars["KEST_TOKEN"] = "tok";
  const std::string out = doctor();
  // Only the login line is looked for, because this test sets up neither .kest.yml nor a
  // Dockerfile.
  EXPECT_NE(out.find("  ✓ Đăng nhập: an@kest.test\n"), std::string::npos) << out;
  ASSERT_EQ(http->calls(), (std::vector<std::string>{"GET /api/user"}));
}

TEST_F(DoctorCommandTest, DockerProblemsClearTheVerdict) {
  allInOrder();
  // The expected text still holds the later lines, so a failed docker check must not cut the
  // report short.
  docker = Docker::Missing;
  const std::string out = doctor();
  EXPECT_EQ(out, kTitle +
                     "  ✕ Docker: chưa cài\n"
                     "    Chạy: kest-container setup\n"
                     "  ✓ Đăng nhập: an@kest.test\n"
                     "  ✓ App config: web (ID: 01234567)\n"
                     "  ✓ Dockerfile: có\n"
                     "  ℹ OS: " +
                     kPlatform + "\n" + kProblems);
  EXPECT_EQ(outcome, Outcome::Failed);
  // Without docker the daemon is not asked.
  EXPECT_EQ(calls(), (std::vector<Args>{kVersion}));

  // The version is still shown, now with a warning sign, but the verdict is the same as for a
  // missing docker.
  docker = Docker::DaemonDown;
  EXPECT_EQ(doctor(), kTitle +
                          "  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n"
                          "    Khởi động Docker Desktop hoặc: sudo systemctl start docker\n"
                          "  ✓ Đăng nhập: an@kest.test\n"
                          "  ✓ App config: web (ID: 01234567)\n"
                          "  ✓ Dockerfile: có\n"
                          "  ℹ OS: " +
                          kPlatform + "\n" + kProblems);
  // doctor() cleared the earlier calls, so this list belongs to the second run alone.
  EXPECT_EQ(calls(), (std::vector<Args>{kVersion, kInfo}));

  // A version command that starts but fails counts as no docker.
  world.procs.handler = [](const ProcessSpec&) { return exited(1, "permission denied"); };
  EXPECT_NE(doctor().find("  ✕ Docker: chưa cài\n"), std::string::npos);
}

TEST_F(DoctorCommandTest, LoginLine) {
  allInOrder();
  struct Case {
    std::string config;  // empty: no configuration file
    std::string lines;
    bool ok;
  };
  // The token decides, not the e-mail: an e-mail on its own counts as not logged in, and a token
  // of the wrong type is reported with the path of the file instead of the login hint.
  const Case cases[] = {
      // No stored e-mail: the account the service gives for the token names it.
      {R"({"token":"tok"})", "  ✓ Đăng nhập: an@kest.test\n", true},
      {R"({"email":"an@kest.test"})",
       "  ✕ Đăng nhập: chưa login\n    Chạy: kest-container login --token YOUR_TOKEN\n", false},
      {"", "  ✕ Đăng nhập: chưa login\n    Chạy: kest-container login --token YOUR_TOKEN\n", false},
      {R"({"token":42})",
       "  ✕ Đăng nhập: invalid config: " + root +
           "/home/.kest/config.json: value of \"token\" is a number, not a string\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // Without this the case with no configuration would read the file left by the case before it.
    fs::remove(root + "/home/.kest/config.json");
    if (!c.config.empty()) config(c.config);
    const std::string out = doctor();
    // The neighbouring lines are part of the search, so an extra or missing line around the login
    // lines fails the test too.
    EXPECT_NE(out.find("  ✓ Docker: v27.0.1\n" + c.lines + "  ✓ App config:"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(c.ok ? kAllOK : kProblems)) << out;
    EXPECT_EQ(outcome, c.ok ? Outcome::Ok : Outcome::Failed);
  }
}

// A stored token is only as good as the service's answer: a refused token or a service that
// cannot be reached is a failed check that says why.
TEST_F(DoctorCommandTest, TheTokenIsTriedWithTheService) {
  allInOrder();
  // Only the 401 answer is followed by the login command. When the service is unreachable or
  // answers 500, nothing is known about the token, so the line gives the reason and no command.
  const struct {
    std::string what;
    std::function<void(testing::FakeTransport&)> script;
    std::string lines;
  } cases[] = {
      {"refused", [](auto& t) { t.reply("GET", "/api/user", 401, "{}"); },
       "  ✕ Đăng nhập: token bị từ chối (unauthorized: token expired or invalid. Run: kest-container "
       "login)\n    Chạy: kest-container login --token YOUR_TOKEN\n"},
      {"unreachable", [](auto& t) { t.fail("GET", "/api/user", "connection refused"); },
       "  ✕ Đăng nhập: không kiểm tra được token (request failed: connection refused)\n"},
      {"server error", [](auto& t) { t.reply("GET", "/api/user", 500, R"({"message":"boom"})"); },
       "  ✕ Đăng nhập: không kiểm tra được token (server error (500): {\"message\":\"boom\"})\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new transport drops the good reply that SetUp scripted for the same address, leaving the
    // reply of this case as the only one.
    http = std::make_shared<testing::FakeTransport>();
    c.script(*http);
    world.ctx.http = http;
    const std::string out = doctor();
    EXPECT_NE(out.find("  ✓ Docker: v27.0.1\n" + c.lines + "  ✓ App config:"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(kProblems)) << out;
    EXPECT_EQ(outcome, Outcome::Failed);
  }
}

// --output json: the findings as a document, no lines on either stream's table.
TEST_F(DoctorCommandTest, JsonGivesTheVerdictAndEachCheck) {
  allInOrder();
  fs::remove(root + "/project/Dockerfile");
  docker = Docker::DaemonDown;
  // Colour is switched on so that the search for escape characters below can fail if the document
  // were coloured.
  world.ctx.color = true;
  // Goes through execute with a full argument list, unlike doctor(), because the output option and
  // the exit code are under test.
  EXPECT_EQ(execute(world.ctx, session, {"doctor", "-o", "json"}), 1);
  const nlohmann::json doc = nlohmann::json::parse(world.out());
  EXPECT_EQ(doc["ok"], false);
  // The checks must come in this order, while the order of the keys within a check does not matter
  // to the comparison.
  const nlohmann::json want = nlohmann::json::array({
      {{"name", "docker"}, {"ok", false}, {"detail", "v27.0.1 (daemon chưa chạy)"}},
      {{"name", "login"}, {"ok", true}, {"detail", "an@kest.test"}},
      {{"name", "app_config"}, {"ok", true}, {"detail", "web (ID: 01234567)"}},
      {{"name", "dockerfile"}, {"ok", false}, {"detail", "chưa có (sẽ auto-generate khi deploy)"}},
      {{"name", "os"}, {"ok", true}, {"detail", kPlatform}},
  });
  EXPECT_EQ(doc["checks"], want);
  EXPECT_EQ(world.out().find('\x1b'), std::string::npos);
  EXPECT_EQ(world.term.stderrText, "");

  // Otherwise the two documents would stand one after the other and the second parse would fail.
  world.term.stdoutText.clear();
  docker = Docker::Running;
  Session fresh;
  EXPECT_EQ(execute(world.ctx, fresh, {"doctor", "-o", "json"}), 0);
  // The Dockerfile is still missing, so a check with ok false can stand in a document whose
  // overall verdict is true: that check informs and does not decide.
  EXPECT_EQ(nlohmann::json::parse(world.out())["ok"], true);
}

TEST_F(DoctorCommandTest, ProjectFileAndDockerfileOnlyInform) {
  allInOrder();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string lines;
  };
  // The cases run in this order on one directory and each changes what the one before left. The
  // last removes the Dockerfile, which the others expect to be there.
  const std::vector<Case> cases = {
      {"short id shown whole", [&] { projectFile(".kest.yml", "name: api\napp_id: ab12c\n"); },
       "  ✓ App config: api (ID: ab12c)\n  ✓ Dockerfile: có\n"},
      {"uuid cut to 8",
       [&] { projectFile(".kest.yml", "name: api\napp_id: 9f1c2d3e-4b5a-6789-abcd-ef0123456789\n"); },
       "  ✓ App config: api (ID: 9f1c2d3e)\n  ✓ Dockerfile: có\n"},
      {"no app id", [&] { projectFile(".kest.yml", "name: api\n"); },
       "  ⚠ App config: .kest.yml có nhưng thiếu app_id\n  ✓ Dockerfile: có\n"},
      {"unreadable",
       [&] {
         // A directory in place of the file exists but cannot be read as text. The file has to go
         // first, since create_directory does not replace it.
         fs::remove(root + "/project/.kest.yml");
         fs::create_directory(root + "/project/.kest.yml");
       },
       "  ⚠ App config: .kest.yml có nhưng thiếu app_id\n  ✓ Dockerfile: có\n"},
      {"no project file, no Dockerfile",
       [&] {
         // remove_all, because the case before left a directory under this name.
         fs::remove_all(root + "/project/.kest.yml");
         fs::remove(root + "/project/Dockerfile");
       },
       "  ⚠ App config: chưa có .kest.yml (chạy deploy trước)\n"
       "  ⚠ Dockerfile: chưa có (sẽ auto-generate khi deploy)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::string out = doctor();
    EXPECT_NE(out.find("  ✓ Đăng nhập: an@kest.test\n" + c.lines + "  ℹ OS: " + kPlatform + "\n"),
              std::string::npos)
        << out;
    // Even the cases with warning lines end in the good verdict.
    EXPECT_TRUE(out.ends_with(kAllOK)) << out;
  }
}

TEST_F(DoctorCommandTest, ColoursOfTheLines) {
  allInOrder();
  docker = Docker::DaemonDown;
  world.ctx.color = true;
  const std::string out = doctor();
  // The line feed lies inside the coloured stretch and the reset follows it, here and in the
  // yellow and green lines below.
  EXPECT_NE(out.find("\x1b[1m🩺 Kest Container Doctor\n\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33m  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[32m  ✓ Đăng nhập: an@kest.test\n\x1b[0m"), std::string::npos) << out;
  // The OS line has no colour of its own: it follows the reset that ends the line before it.
  EXPECT_NE(out.find("\x1b[0m  ℹ OS: " + kPlatform + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33m  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\x1b[0m"), std::string::npos)
      << out;
}

// Takes over the whole scripted workstation of the doctor tests. setup() does not clear earlier
// output, so each test calls it once.
class SetupCommandTest : public DoctorCommandTest {
 protected:
  std::string setup() {
    testing::runCommand(world.ctx, session, "setup", {});
    return world.out();
  }
};

TEST_F(SetupCommandTest, DockerPresentChangesNothing) {
  // A stopped daemon is enough for setup: the probe only has to succeed, and no daemon query
  // appears among the calls.
  docker = Docker::DaemonDown;
  EXPECT_EQ(setup(), "\n⚙️  Kest Container Setup\n\n  ✓ Docker đã cài rồi!\n\n");
  EXPECT_EQ(calls(), (std::vector<Args>{{"docker", "version"}}));
}

TEST_F(SetupCommandTest, InstallsDockerWhenMissing) {
  docker = Docker::Missing;
  world.env.vars["USER"] = "root";
  // apt-get is not there; yum installs.
  world.procs.handler = [this](const ProcessSpec& spec) {
    // Failing apt-get alone sends the installation on to yum. The size test comes first because
    // argv[1] is read only after it; the other commands fall through to answer(), where sudo
    // succeeds.
    if (spec.argv.size() > 1 && spec.argv[0] == "sudo" && spec.argv[1] == "apt-get") return exited(1);
    return answer(spec.argv);
  };

  EXPECT_EQ(setup(),
            "\n⚙️  Kest Container Setup\n\n"
            "  Đang cài Docker...\n\n"
            "  ✓ Docker đã cài thành công!\n\n"
            "  Bước tiếp theo:\n"
            "    1. kest-container login --token YOUR_TOKEN\n"
            "    2. cd your-project\n"
            "    3. kest-container deploy\n\n");
  // No package manager is tried after yum has succeeded. The service is then started and enabled,
  // in that order.
  EXPECT_EQ(calls(), (std::vector<Args>{{"docker", "version"},
                                        {"sudo", "apt-get", "install", "-y", "docker.io"},
                                        {"sudo", "yum", "install", "-y", "docker"},
                                        {"sudo", "systemctl", "start", "docker"},
                                        {"sudo", "systemctl", "enable", "docker"}}));
}

TEST_F(SetupCommandTest, FailedInstallationShowsTheManualWay) {
  docker = Docker::Missing;
  // Here docker does start but exits with 1, and setup goes on to install just as it does when the
  // program cannot start.
  world.procs.handler = [](const ProcessSpec&) { return exited(1); };

  const std::string out = setup();

  // A result of 0 means that the output begins with this text. The instructions that follow are
  // not pinned, only the empty line that closes them.
  EXPECT_EQ(
      out.rfind("\n⚙️  Kest Container Setup\n\n  Đang cài Docker...\n\n  ✕ Không thể tự cài "
                "Docker.\n\n"
                "  Cài Docker thủ công:\n    ",
                0),
      0u)
      << out;
  EXPECT_TRUE(out.ends_with("\n\n")) << out;
  // Each package manager is tried once, nothing else is started.
  EXPECT_EQ(calls().size(), 5u);
}

}  // namespace
}  // namespace kest
