// The local docker's states told apart from docker's own answers (exit status and output of
// `docker version` and `docker info`), and the line each state gets in doctor, deploy and push.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/outcome.h"
#include "core/session.h"
#include "deploy/docker.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

using Args = std::vector<std::string>;
using testing::exited;

const Args kVersion{"docker", "version", "--format", "{{.Client.Version}}"};
const Args kInfo{"docker", "info"};

// What docker's client prints when the daemon part of a command fails: its own version first.
const std::string kDaemonDown =
    "27.0.1\nCannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon "
    "running?\n";
const std::string kSocketRefused =
    "27.0.1\npermission denied while trying to connect to the Docker daemon socket at "
    "unix:///var/run/docker.sock: Get \"http://%2Fvar%2Frun%2Fdocker.sock/v1.46/version\": dial unix "
    "/var/run/docker.sock: connect: permission denied\n";

ProcessResult notStarted() {
  ProcessResult r;
  r.startError = "exec: \"docker\": executable file not found in $PATH";
  return r;
}

// A docker whose version and info commands answer as given; every other command succeeds.
struct FakeDocker {
  ProcessResult version;
  ProcessResult info = exited(0, "Server Version: 27.0.1\n");
};

void install(testing::FakeWorld& world, const FakeDocker& docker) {
  world.procs.handler = [docker](const ProcessSpec& spec) {
    if (spec.argv == kVersion) return docker.version;
    if (spec.argv == kInfo) return docker.info;
    return exited(0);
  };
}

TEST(DockerStateTest, TheStateIsReadFromDockersOwnAnswers) {
  struct Case {
    std::string name;
    FakeDocker docker;
    DockerState state;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"no program", {notStarted()}, DockerState::NotInstalled, ""},
      {"a program of that name that is no docker client",
       {exited(127, "docker: not found\n")},
       DockerState::NotInstalled,
       ""},
      {"daemon stopped: version fails after the client's part",
       {exited(1, kDaemonDown)},
       DockerState::DaemonDown,
       "27.0.1"},
      {"daemon stopped, no version printed",
       {exited(1, "Cannot connect to the Docker daemon at x\n")},
       DockerState::DaemonDown,
       ""},
      {"socket refused", {exited(1, kSocketRefused)}, DockerState::NoPermission, "27.0.1"},
      {"version answers, info finds the daemon down",
       {exited(0, "27.0.1\n"), exited(1, kDaemonDown)},
       DockerState::DaemonDown,
       "27.0.1"},
      {"version answers, info refused the socket",
       {exited(0, "27.0.1\n"), exited(1, kSocketRefused)},
       DockerState::NoPermission,
       "27.0.1"},
      {"ready", {exited(0, " 27.0.1\n")}, DockerState::Ready, "27.0.1"},
  };
  for (const Case& c : cases) {
    testing::FakeWorld world;
    install(world, c.docker);
    const DockerStatus status = dockerStatus(world.ctx);
    EXPECT_EQ(status.state, c.state) << c.name;
    EXPECT_EQ(status.version, c.version) << c.name;
  }
}

// Each state not ready, in each command that needs docker: its own line and hint, the install
// offer only when docker is missing, nothing built, and exit status 1.
TEST(DockerStateTest, EachStateHasItsOwnLineInDoctorDeployAndPush) {
  struct State {
    std::string name;
    FakeDocker docker;
    // The lines each command prints (doctor's row has "Docker:" and a deeper indent).
    std::string doctorLines;
    std::string commandLines;
    bool offersSetup;
  };
  const std::vector<State> states = {
      {"not installed",
       {notStarted()},
       "  ✕ Docker: chưa cài\n    Chạy: kest-container setup\n",
       "  ✕ Docker chưa cài.\n\n  Cài Docker tự động? [Y/n]:   Cài thủ công: kest-container setup\n",
       true},
      {"daemon not running",
       {exited(1, kDaemonDown)},
       "  ⚠ Docker: v27.0.1 (daemon chưa chạy)\n    Khởi động Docker Desktop hoặc: sudo systemctl start "
       "docker\n",
       "  ⚠ Docker v27.0.1 (daemon chưa chạy)\n  Khởi động Docker Desktop hoặc: sudo systemctl start "
       "docker\n",
       false},
      {"no permission on the socket",
       {exited(1, kSocketRefused)},
       "  ⚠ Docker: v27.0.1 (không có quyền dùng docker socket)\n"
       "    Thêm user vào group docker: sudo usermod -aG docker $USER\n"
       "    Rồi logout/login lại hoặc chạy: newgrp docker\n",
       "  ⚠ Docker v27.0.1 (không có quyền dùng docker socket)\n"
       "  Thêm user vào group docker: sudo usermod -aG docker $USER\n"
       "  Rồi logout/login lại hoặc chạy: newgrp docker\n",
       false},
  };
  for (const State& s : states) {
    for (const std::string command : {"doctor", "deploy", "push"}) {
      SCOPED_TRACE(s.name + " / " + command);
      testing::TempDir scratch;
      std::filesystem::create_directories(scratch.path() + "/project");
      scratch.write("project/.kest.yml", "name: web\napp_id: a1\n");
      scratch.write("project/Dockerfile", "FROM scratch\n");
      testing::FakeWorld world;
      world.env.vars["HOME"] = scratch.path();
      world.ctx.cwd = scratch.path() + "/project";
      testing::writeLoggedInConfig(scratch.path());
      auto http = std::make_shared<testing::FakeTransport>();
      http->replyData("GET", "/api/user", {{"name", "An"}, {"email", "an@kest.test"}});
      // deploy updates the recorded app: it is read before docker is looked at.
      http->replyData("GET", "/api/container-apps/a1", {{"id", "a1"}, {"name", "web"}, {"slug", "web"}});
      world.ctx.http = http;
      install(world, s.docker);
      Session session;

      const Outcome outcome = testing::runCommand(world.ctx, session, command, {});
      const std::string out = world.out();
      const std::string& expected = command == "doctor" ? s.doctorLines : s.commandLines;
      EXPECT_NE(out.find(expected), std::string::npos) << out;
      EXPECT_EQ(out.find("setup") != std::string::npos, s.offersSetup) << out;
      EXPECT_EQ(out.find("Cài Docker tự động") != std::string::npos, s.offersSetup && command != "doctor")
          << out;
      if (!s.offersSetup) {
        EXPECT_EQ(out.find("chưa cài"), std::string::npos) << out;
      }
      EXPECT_EQ(exitStatus(outcome), 1);
      for (const auto& call : world.procs.calls)
        EXPECT_FALSE(call.argv.size() > 1 && (call.argv[1] == "build" || call.argv[1] == "push"));
      // No app is created or redeployed without docker.
      for (const auto& request : http->requests) EXPECT_EQ(request.method, "GET") << request.url;
    }
  }
}

}  // namespace
}  // namespace kest
