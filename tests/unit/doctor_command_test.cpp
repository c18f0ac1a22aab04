// doctor and setup against a scripted process runner, a temporary home and a temporary
// project directory.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "core/version.h"
#include "fake_context.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

const std::string kPlatform = std::string(BuildOS) + "/" + std::string(BuildArch);

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const Args kVersion{"docker", "version", "--format", "{{.Client.Version}}"};
const Args kInfo{"docker", "info"};

ProcessResult exited(int code, std::string output = {}) {
  ProcessResult r;
  r.started = true;
  r.exitCode = code;
  r.output = std::move(output);
  return r;
}

ProcessResult notFound() {
  ProcessResult r;
  r.startError = "exec: \"docker\": No such file or directory";
  return r;
}

enum class Docker { Missing, DaemonDown, Running };

class DoctorCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    world.procs.handler = [this](const ProcessSpec& spec) { return answer(spec.argv); };
  }

  ProcessResult answer(const Args& argv) {
    if (argv.empty() || argv[0] != "docker") return exited(0);
    if (docker == Docker::Missing) return notFound();
    if (argv == kVersion) return exited(0, " 27.0.1\n");
    if (argv == kInfo) return exited(docker == Docker::Running ? 0 : 1);
    return exited(0);
  }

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

  std::string doctor() {
    world.term.stdoutText.clear();
    world.procs.calls.clear();
    testing::runCommand(world.ctx, session, "doctor", {});
    return world.out();
  }
  std::vector<Args> calls() const {
    std::vector<Args> out;
    for (const auto& call : world.procs.calls) out.push_back(call.argv);
    return out;
  }

  testing::FakeWorld world;
  Session session;
  Docker docker = Docker::Running;
  testing::TempDir scratch;
  std::string root;
};

const std::string kTitle = "\n🩺 Kest Container Doctor\n\n";
const std::string kAllOK = "\n  Tất cả OK! Sẵn sàng deploy.\n\n";
const std::string kProblems = "\n  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\n";

TEST_F(DoctorCommandTest, EverythingInOrder) {
  allInOrder();
  EXPECT_EQ(doctor(), kTitle +
                          "  ✓ Docker: v27.0.1\n"
                          "  ✓ Đăng nhập: an@kest.test\n"
                          "  ✓ App config: web (ID: 01234567)\n"
                          "  ✓ Dockerfile: có\n"
                          "  ℹ OS: " +
                          kPlatform + "\n" + kAllOK);
  EXPECT_EQ(calls(), (std::vector<Args>{kVersion, kInfo}));
  // The checks read nothing from standard input and show no program output.
  for (const auto& call : world.procs.calls) {
    EXPECT_EQ(call.output, ProcessSpec::Output::Capture);
    EXPECT_NE(call.input, ProcessSpec::Input::Inherit);
  }
}

TEST_F(DoctorCommandTest, DockerProblemsClearTheVerdict) {
  allInOrder();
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
  // Without docker the daemon is not asked.
  EXPECT_EQ(calls(), (std::vector<Args>{kVersion}));

  docker = Docker::DaemonDown;
  EXPECT_EQ(doctor(), kTitle +
                          "  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n"
                          "    Khởi động Docker Desktop hoặc: sudo systemctl start docker\n"
                          "  ✓ Đăng nhập: an@kest.test\n"
                          "  ✓ App config: web (ID: 01234567)\n"
                          "  ✓ Dockerfile: có\n"
                          "  ℹ OS: " +
                          kPlatform + "\n" + kProblems);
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
  const Case cases[] = {
      {R"({"token":"tok"})", "  ✓ Đăng nhập: \n", true},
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
    fs::remove(root + "/home/.kest/config.json");
    if (!c.config.empty()) config(c.config);
    const std::string out = doctor();
    EXPECT_NE(out.find("  ✓ Docker: v27.0.1\n" + c.lines + "  ✓ App config:"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(c.ok ? kAllOK : kProblems)) << out;
  }
}

TEST_F(DoctorCommandTest, ProjectFileAndDockerfileOnlyInform) {
  allInOrder();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string lines;
  };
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
         fs::remove(root + "/project/.kest.yml");
         fs::create_directory(root + "/project/.kest.yml");
       },
       "  ⚠ App config: .kest.yml có nhưng thiếu app_id\n  ✓ Dockerfile: có\n"},
      {"no project file, no Dockerfile",
       [&] {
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
    EXPECT_TRUE(out.ends_with(kAllOK)) << out;
  }
}

TEST_F(DoctorCommandTest, ColoursOfTheLines) {
  allInOrder();
  docker = Docker::DaemonDown;
  world.ctx.color = true;
  const std::string out = doctor();
  EXPECT_NE(out.find("\x1b[1m🩺 Kest Container Doctor\n\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33m  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[32m  ✓ Đăng nhập: an@kest.test\n\x1b[0m"), std::string::npos) << out;
  // The OS line has no colour of its own: it follows the reset that ends the line before it.
  EXPECT_NE(out.find("\x1b[0m  ℹ OS: " + kPlatform + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33m  Có vấn đề cần fix. Xem hướng dẫn ở trên.\n\x1b[0m"), std::string::npos)
      << out;
}

class SetupCommandTest : public DoctorCommandTest {
 protected:
  std::string setup() {
    testing::runCommand(world.ctx, session, "setup", {});
    return world.out();
  }
};

TEST_F(SetupCommandTest, DockerPresentChangesNothing) {
  docker = Docker::DaemonDown;
  EXPECT_EQ(setup(), "\n⚙️  Kest Container Setup\n\n  ✓ Docker đã cài rồi!\n\n");
  EXPECT_EQ(calls(), (std::vector<Args>{{"docker", "version"}}));
}

TEST_F(SetupCommandTest, InstallsDockerWhenMissing) {
  docker = Docker::Missing;
  world.env.vars["USER"] = "root";
  // apt-get is not there; yum installs.
  world.procs.handler = [this](const ProcessSpec& spec) {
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
  EXPECT_EQ(calls(), (std::vector<Args>{{"docker", "version"},
                                        {"sudo", "apt-get", "install", "-y", "docker.io"},
                                        {"sudo", "yum", "install", "-y", "docker"},
                                        {"sudo", "systemctl", "start", "docker"},
                                        {"sudo", "systemctl", "enable", "docker"}}));
}

TEST_F(SetupCommandTest, FailedInstallationShowsTheManualWay) {
  docker = Docker::Missing;
  world.procs.handler = [](const ProcessSpec&) { return exited(1); };

  const std::string out = setup();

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
