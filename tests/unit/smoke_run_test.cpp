// The smoke run before a push, against a scripted docker: what it runs, what it tells, and
// that the container is removed whatever happened.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "commands/deploy_texts.h"
#include "deploy/smoke_run.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

using testing::exited;

// /proc/net/tcp lines: a LISTEN socket on 0.0.0.0 or 127.0.0.1 at a port.
std::string listenLine(bool loopback, int port) {
  char line[96];
  std::snprintf(line, sizeof line, "   0: %s:%04X 00000000:0000 0A 0 0\n", loopback ? "0100007F" : "00000000",
                port);
  // The heading row comes first, as in the real table, so the parser has to get past a row that
  // holds no socket.
  return std::string("  sl  local_address rem_address   st\n") + line;
}

// One scripted container and what is expected of it. answersHttp is the reply of the injected
// probe, while passes is the verdict; they differ when a listener found in procNet is enough
// without an HTTP answer.
struct Case {
  const char* name;
  bool running;         // inspect answers running
  int exitCode;         // when not running
  std::string procNet;  // what exec cat prints
  std::string logs;
  bool answersHttp;
  bool passes;
  std::vector<std::string> printed;  // each must appear
};

// Each case goes through smokeRun with an injected probe, to check calls and timing, and then,
// unless the probe answers, through smokeTestImage, to check the printed texts.
TEST(SmokeRun, TellsWhatHappenedAndAlwaysRemovesTheContainer) {
  const std::vector<Case> cases = {
      {"http answers", true, 0, "", "", true, true, {"  ✓ Chạy thử: trả lời sau 0.0s\n"}},
      {"listener on every address",
       true,
       0,
       listenLine(false, 3000),
       "",
       false,
       true,
       {"  ✓ Chạy thử: trả lời sau"}},
      {"exits 1 with logs",
       false,
       1,
       "",
       "booting\nError: missing DATABASE_URL\n",
       false,
       false,
       {"container dừng với mã 1", "2 dòng log cuối", "    Error: missing DATABASE_URL\n", "--no-smoke"}},
      {"exit 137", false, 137, "", "killed\n", false, false, {"mã 137", "hết bộ nhớ"}},
      {"loopback only",
       true,
       0,
       listenLine(true, 3000),
       "listening on 127.0.0.1:3000\n",
       false,
       false,
       {"không trả lời ở cổng 3000 sau 2s", "bind 0.0.0.0"}},
      {"another port",
       true,
       0,
       listenLine(false, 8080),
       "",
       false,
       false,
       {"app nghe ở cổng 8080, không phải 3000", "--port 8080", "PORT"}},
      {"exec format error",
       false,
       255,
       "",
       "exec /app/server: exec format error\n",
       false,
       false,
       {"mã 255", "linux/amd64"}},
      {"never answers", true, 0, "", "", false, false, {"không trả lời ở cổng 3000 sau 2s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeWorld world;
    world.procs.answerSmoke = false;
    testing::TempDir scratch;
    const std::string dir = scratch.path();
    world.ctx.cwd = dir;
    // smokeTestImage finds this file through ctx.cwd; the direct smokeRun gets the same pair
    // through spec.env. The value is distinctive so that a leak into the output can be searched
    // for.
    std::ofstream(dir + "/.env") << "SECRET=hunter2-value\n";
    // The handler picks its reply by the docker verb in argv[1]. It holds c by reference, which is
    // enough because both worlds that use it live within one pass of the loop.
    world.procs.handler = [&c](const ProcessSpec& spec) {
      const std::string& verb = spec.argv[1];
      if (verb == "run") return exited(0, "abc123\n");
      // The reply is the running flag and the exit code, for instance "true 0" or "false 137".
      if (verb == "inspect")
        return exited(0, c.running ? "true 0\n" : "false " + std::to_string(c.exitCode) + "\n");
      // This is the host port docker picked; the probe below must be given exactly this one, not
      // the container's 3000.
      if (verb == "port") return exited(0, "127.0.0.1:49153\n");
      if (verb == "exec") return exited(0, c.procNet);
      if (verb == "logs") return exited(0, c.logs);
      // The remaining verbs, among them the final rm, succeed without output.
      return exited(0);
    };
    SmokeSpec spec;
    spec.image = "kest-app-web:t1";
    spec.port = 3000;
    spec.env = {{"SECRET", "hunter2-value"}};
    // The limit also shows up in the expected texts, as "sau 2s".
    spec.limit = std::chrono::seconds(2);
    int asked = 0;
    spec.answersHttp = [&](int hostPort) {
      EXPECT_EQ(hostPort, 49153);
      ++asked;
      return c.answersHttp;
    };
    const SmokeEnd end = smokeRun(world.ctx, spec);
    // Answered stands for any pass: the case with a listener on every address ends this way
    // although its probe says no.
    EXPECT_EQ(end.result == SmokeResult::Answered, c.passes);
    // The container is removed last, whatever happened.
    ASSERT_FALSE(world.procs.calls.empty());
    // The id is what run printed, "abc123\n", without its line feed.
    EXPECT_EQ(world.procs.calls.back().argv, (std::vector<std::string>{"docker", "rm", "-f", "abc123"}));
    // A run that never answers keeps asking until the limit, then stops.
    if (c.running && !c.passes) {
      // At least two probes in two seconds prove that it retries, and at most twenty that it
      // pauses between tries instead of spinning.
      EXPECT_GE(asked, 2);
      EXPECT_LE(asked, 20);
    }

    // The texts, through the command layer (which reads .env itself).
    testing::FakeWorld shown;
    shown.procs.answerSmoke = false;
    shown.ctx.cwd = dir;
    // The copied handler keeps no state of its own, so the second run meets the same container as
    // the first.
    shown.procs.handler = world.procs.handler;
    const bool passed = smokeTestImage(shown.ctx, "kest-app-web:t1", 3000, std::chrono::seconds(2));
    if (c.answersHttp) continue;  // the real loopback probe cannot answer here
    EXPECT_EQ(passed, c.passes);
    const std::string out = shown.out();
    for (const std::string& piece : c.printed)
      EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    // The secret has to reach docker's arguments, as checked next, but must not be echoed to the
    // user, whatever the outcome.
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
    const auto& run = shown.procs.calls.front().argv;
    EXPECT_EQ(run, (std::vector<std::string>{"docker", "run", "-d", "-p", "127.0.0.1::3000", "-e",
                                             "PORT=3000", "-e", "SECRET=hunter2-value", "kest-app-web:t1"}));
    EXPECT_EQ(shown.procs.calls.back().argv, (std::vector<std::string>{"docker", "rm", "-f", "abc123"}));
  }
}

// Exit status 125 means docker itself failed, so the output is an error message and not a
// container id.
TEST(SmokeRun, AFailedStartIsAFailureWithNothingToRemove) {
  testing::FakeWorld world;
  world.procs.answerSmoke = false;
  world.procs.handler = [](const ProcessSpec&) {
    return exited(125, "docker: Error response from daemon: exec format error.\n");
  };
  EXPECT_FALSE(smokeTestImage(world.ctx, "kest-app-web:t1", 3000, std::chrono::seconds(2)));
  EXPECT_NE(world.out().find("docker không chạy được image"), std::string::npos) << world.out();
  EXPECT_NE(world.out().find("linux/amd64"), std::string::npos) << world.out();
  // The failed run is the only call: no inspect, no logs and no rm for a container that never
  // existed.
  EXPECT_EQ(world.procs.calls.size(), 1u);
}

TEST(SmokeRun, ParsesListenersOfTcpAndTcp6) {
  // Two tables are joined as one text, so row numbers start again at 0 halfway. The third row is
  // in state 01, an established connection, and must be skipped: five rows give four listeners.
  // The longer addresses are IPv6, stored as four little-endian words, so ::1 ends in 01000000.
  const std::string text =
      "  sl  local_address rem_address   st\n"
      "   0: 0100007F:0BB8 00000000:0000 0A\n"
      "   1: 00000000:1F90 00000000:0000 0A\n"
      "   2: 0100007F:0BB8 0100007F:D431 01\n"
      "   0: 00000000000000000000000001000000:1F91 00000000000000000000000000000000:0000 0A\n"
      "   1: 00000000000000000000000000000000:1F92 00000000000000000000000000000000:0000 0A\n";
  const auto listeners = parseListeners(text);
  // A hard stop, because the lines below index into the result.
  ASSERT_EQ(listeners.size(), 4u);
  EXPECT_TRUE(listeners[0].loopbackOnly);
  EXPECT_EQ(listeners[0].port, 3000);
  EXPECT_FALSE(listeners[1].loopbackOnly);
  EXPECT_EQ(listeners[1].port, 8080);
  EXPECT_TRUE(listeners[2].loopbackOnly);
  EXPECT_EQ(listeners[2].port, 8081);
  EXPECT_FALSE(listeners[3].loopbackOnly);
}

}  // namespace
}  // namespace kest
