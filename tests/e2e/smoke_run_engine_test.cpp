// The smoke run against the real engine: tiny busybox images that crash, bind loopback only,
// listen on another port, or answer. Skipped without the engine (scripts/engine start).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/system_process_runner.h"
#include "deploy/smoke_run.h"
#include "fake_context.h"
#include "real_engine.h"

namespace kest {
namespace {

// Waits have to take real time here, because the containers start and open their ports at their
// own pace.
class RealClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  void sleepFor(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

// Points the process's docker at the engine while it lives.
class DockerHostScope {
 public:
  // Both variables are set for the whole process, replacing earlier values, so child processes
  // started while the scope lives inherit them.
  DockerHostScope(const testing::RealEngine& engine, const std::string& config) {
    ::setenv("DOCKER_HOST", engine.dockerHost().c_str(), 1);
    ::setenv("DOCKER_CONFIG", config.c_str(), 1);
  }
  ~DockerHostScope() {
    ::unsetenv("DOCKER_HOST");
    ::unsetenv("DOCKER_CONFIG");
  }
};

// One image to build and the outcome expected of it; the name also goes into the image tag and
// selects the extra checks after the run.
struct EngineCase {
  const char* name;
  const char* cmd;  // the image's CMD, in exec form
  SmokeResult result;
};

TEST(SmokeRunEngine, CrashLoopbackWrongPortAndAGoodImage) {
  std::string whyNot;
  auto engine = testing::realEngine({"kest-test/busybox:static"}, whyNot);
  if (!engine) GTEST_SKIP() << whyNot;
  testing::TempDir config;
  // Declared after the directory, so it is destroyed first and DOCKER_CONFIG never names a removed
  // directory.
  DockerHostScope scope(*engine, config.path());

  // Exec form expands no variables, so the good image needs sh to turn $PORT into the port number.
  const std::vector<EngineCase> cases = {
      {"crash", R"(["sh", "-c", "echo starting; exit 3"])", SmokeResult::Exited},
      {"loopback", R"(["httpd", "-f", "-p", "127.0.0.1:8080"])", SmokeResult::NoAnswer},
      {"wrongport", R"(["httpd", "-f", "-p", "9090"])", SmokeResult::NoAnswer},
      {"good", R"(["sh", "-c", "httpd -f -p $PORT"])", SmokeResult::Answered},
  };
  for (const EngineCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::ofstream(dir.file("Dockerfile")) << "FROM kest-test/busybox:static\nCMD " << c.cmd << "\n";
    const std::string tag = std::string("kest-smoke-test-") + c.name + ":t";
    const auto built = engine->docker({"build", "-t", tag, dir.path()});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    // Created only once the build has succeeded, and held until the iteration ends, after the
    // container check that filters by this tag.
    testing::ImageGuard image(*engine, tag);

    testing::FakeTerminal term;
    testing::FakeEnvironment env;
    RealClock clock;
    SystemProcessRunner procs;
    Context ctx{term, env, clock, procs};
    SmokeSpec spec;
    spec.image = tag;
    spec.port = 8080;
    spec.limit = std::chrono::seconds(4);
    const SmokeEnd end = smokeRun(ctx, spec);
    EXPECT_EQ(static_cast<int>(end.result), static_cast<int>(c.result));
    const std::string name = c.name;
    if (name == "crash") {
      EXPECT_EQ(end.exitCode, 3);
      ASSERT_FALSE(end.logs.empty());
      EXPECT_EQ(end.logs.front(), "starting");
    }
    if (name == "loopback") {
      ASSERT_EQ(end.listeners.size(), 1u);
      EXPECT_TRUE(end.listeners[0].loopbackOnly);
      EXPECT_EQ(end.listeners[0].port, 8080);
    }
    // The same NoAnswer result as for loopback, told apart by the listener: 9090 where the spec
    // asks for 8080.
    if (name == "wrongport") {
      ASSERT_FALSE(end.listeners.empty());
      EXPECT_EQ(end.listeners[0].port, 9090);
    }
    // Nothing of the run is left behind.
    const auto left = engine->docker({"ps", "-aq", "--filter", "ancestor=" + tag});
    // With -a stopped containers count too, and -q prints bare ids, so empty output means none
    // remain from this image.
    EXPECT_EQ(left.out, "") << left.out;
  }
}

}  // namespace
}  // namespace kest
