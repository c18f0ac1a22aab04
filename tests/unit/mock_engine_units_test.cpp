// The parts of kest-mock's engine runtime that need no engine: the docker arguments it builds,
// what it reads from docker's output, and how it runs a program.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "mock_engine.h"
#include "mock_process.h"

namespace kest::mock::testing {
namespace {

using namespace std::chrono_literals;

// Fixed specs and strings go into the engine's pure functions and whole results are compared, so
// these cases need no docker; the runProgram cases start real /bin/sh children. Expected times are
// built here from epoch seconds plus nanoseconds, cast to TimePoint's own duration so that they
// compare directly with parsed ones. The readers share one contract: text in the wrong form gives
// an empty optional, not a partial value.
TimePoint at(std::int64_t seconds, std::int64_t nanos = 0) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                   std::chrono::nanoseconds(nanos)));
}

// 2027-01-03T19:33:44Z in Unix seconds, the instant which the time, log and death cases share.
constexpr std::int64_t k2027_01_03_19_33_44 = 1799004824;

// The spec's port wins over a PORT variable of the app: 9999 is dropped, and PORT=3000 follows the
// other variables. Names that cannot stand before the "=" of --env, the empty one and "B=C", are
// skipped and reported through leftOut.
TEST(MockEngineArguments, TheContainerIsLabelledPublishedOnLoopbackAndGetsThePlatformsPort) {
  engine::ContainerSpec spec{
      "127.0.0.1:5000/shop/web:v2",
      3000,
      {{"A", "1"}, {"PORT", "9999"}, {"", "x"}, {"B=C", "y"}, {"MSG", "two words\nand a line"}}};
  std::vector<std::string> leftOut;
  auto args = engine::runArguments(spec, "kest-mock-abc-app-1001-2", 41234, "abc", "app-1001", &leftOut);
  // The order matters as well as the content: docker takes whatever follows the image as the
  // container's command, so each option has to precede it. The value with blanks and a newline
  // stays one argument. Host port 41234 on loopback leads to port 3000 inside.
  EXPECT_EQ(args, (std::vector<std::string>{"run", "--detach", "--name", "kest-mock-abc-app-1001-2",
                                            "--label", "kest-mock=abc", "--label", "kest-mock.app=app-1001",
                                            "--env", "A=1", "--env", "MSG=two words\nand a line", "--env",
                                            "PORT=3000", "--publish", "127.0.0.1:41234:3000", "--pull",
                                            "never", "127.0.0.1:5000/shop/web:v2"}));
  // The replaced PORT is not reported here, only the names that could not be passed.
  EXPECT_EQ(leftOut, (std::vector<std::string>{"", "B=C"}));
}

TEST(MockEngineArguments, OnlyImagesUnderTheRegistryArePulledAndNoImageReadsAsAFlag) {
  const std::string registry = "127.0.0.1:5000";
  struct Case {
    std::string image;
    bool underRegistry;
    bool reference;
  };
  const Case cases[] = {
      {"127.0.0.1:5000/shop/web:v1", true, true},
      {"127.0.0.1:50001/shop/web:v1", false, true},  // another port
      {"127.0.0.1:5000", false, true},
      {"127.0.0.1:5000/", false, true},
      {"nginx:alpine", false, true},
      {"web@sha256:abc", false, true},
      {"--privileged", false, false},
      {"-v/:/host", false, false},
      {"web:v1 --rm", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    EXPECT_EQ(engine::namesRegistry(c.image, registry), c.underRegistry);
    EXPECT_EQ(engine::isImageReference(c.image), c.reference);
  }
}

TEST(MockEngineOutput, DockerTimesAreReadToTheNanosecond) {
  struct Case {
    std::string text;
    std::optional<TimePoint> time;
  };
  // The fraction is scaled by its position: .5 is 500000000 ns, and .089703875 keeps its leading
  // zero's weight as 89703875 ns. The T and the final Z are required, and a point needs digits
  // after it, without a sign.
  const Case cases[] = {
      {"2027-01-03T19:33:44.089703875Z", at(k2027_01_03_19_33_44, 89703875)},
      {"2027-01-03T19:33:44.5Z", at(k2027_01_03_19_33_44, 500000000)},
      {"2027-01-03T19:33:44Z", at(k2027_01_03_19_33_44)},
      {"2027-01-03T19:33:44", std::nullopt},
      {"2027-01-03 19:33:44Z", std::nullopt},
      {"2027-01-03T19:33:44.Z", std::nullopt},
      {"2027-01-03T19:33:44.-5Z", std::nullopt},
      {"serving on 8080", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engine::parseTime(c.text), c.time);
  }

  // Four newlines give four lines: the last one ends an empty line and opens no fifth. The
  // carriage return goes, while double and trailing blanks inside the text stay.
  auto lines = engine::parseLogLines(
      "2027-01-03T19:33:44.1Z serving on 8080\r\n2027-01-03T19:33:45Z a  b \ncontinued\n\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "serving on 8080");
  EXPECT_EQ(lines[0].at, at(k2027_01_03_19_33_44, 100000000));
  EXPECT_EQ(lines[1].text, "a  b ");
  EXPECT_EQ(lines[2].text, "continued");  // without a time of its own: the one before's
  EXPECT_EQ(lines[2].at, at(k2027_01_03_19_33_44 + 1));
  EXPECT_EQ(lines[3].text, "");
}

TEST(MockEngineOutput, StatsAndDeathsAreReadOrRefused) {
  struct Case {
    std::string line;
    std::optional<double> cpu;
    double memoryMb;
  };
  // Only the amount before the slash is read, in units of 1024 * 1024 bytes: 512KiB is 0.5, 1.5GiB
  // is 1536, and the decimal 1.5MB is 1500000 / 1048576, about 1.43. More than 100% is accepted,
  // but a missing percent sign or an unknown unit refuses the whole line.
  const Case cases[] = {
      {"0.00%|1.633MiB / 23.53GiB", 0, 1.633},
      {"150.25%|512KiB / 1GiB\n", 150.25, 0.5},
      {"3.5%|1.5GiB / 2GiB", 3.5, 1536},
      {"12%|0B / 1GiB", 12, 0},
      {"12%|1.5MB / 1GB", 12, 1.5e6 / (1 << 20)},
      {"12|1MiB / 2GiB", std::nullopt, 0},
      {"--|-- / --", std::nullopt, 0},
      {"12%|1XB / 2GiB", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto load = engine::parseStats(c.line);
    // Must stop the test on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(load.has_value(), c.cpu.has_value());
    if (!load) continue;
    EXPECT_DOUBLE_EQ(load->cpuPercent, *c.cpu);
    EXPECT_NEAR(load->memoryMb, c.memoryMb, 1e-9);
  }

  // The fields are the id, the exit code and the time in nanoseconds since the epoch:
  // 1799004824109867197 splits into 1799004824 s and 109867197 ns.
  auto death = engine::parseDeath("fef0631be299 3 1799004824109867197\n");
  ASSERT_TRUE(death);
  EXPECT_EQ(death->id, "fef0631be299");
  EXPECT_EQ(death->exitCode, 3);
  EXPECT_EQ(death->at, at(k2027_01_03_19_33_44, 109867197));
  for (const char* bad : {"fef0631be299 3", "fef0631be299 x 1799004824109867197", "", "  "}) {
    EXPECT_FALSE(engine::parseDeath(bad)) << bad;
  }
}

TEST(MockProgramRun, TheProgramGetsOnlyItsEnvironmentAndInputAndBothStreamsComeBack) {
  ProgramRun run;
  // ${HOME-unset} prints "unset" only when HOME is absent, which shows that the caller's
  // environment is not inherited.
  run.argv = {"/bin/sh", "-c", "read line; echo \"$line $FOO ${HOME-unset}\"; echo oops >&2; exit 3"};
  run.environment = {"FOO=bar"};
  run.stdinText = "typed\n";
  auto result = runProgram(run);
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "typed bar unset\n");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), "oops");

  // Filled in by hand to test reason() alone: it passes over the blank first line, drops the
  // "docker: " prefix and leaves out the usage hint further down.
  ProgramResult refused;
  refused.started = true;
  refused.exitCode = 125;
  refused.err = "\ndocker: Error response from daemon: No such image: x:1\n\nRun 'docker run --help'\n";
  EXPECT_EQ(refused.reason(), "Error response from daemon: No such image: x:1");

  // A program that cannot be executed shows as started == false, not as an exit code.
  ProgramRun missing;
  missing.argv = {"/nonexistent/docker", "version"};
  EXPECT_FALSE(runProgram(missing).started);
}

TEST(MockProgramRun, AProgramPastItsLimitOrCancelledIsKilledAtOnce) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "time limit");
    std::atomic<bool> cancel{false};
    ProgramRun run;
    // A child of its own keeps the output open too: the whole group goes.
    run.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
    // Each round leaves one cause that can end the run early: the 30 s limit is too long to matter
    // when cancelling, and in the other round the flag stays false.
    run.timeLimit = cancelled ? 30s : 200ms;
    run.cancel = &cancel;
    std::thread canceller;
    if (cancelled) {
      // runProgram blocks this thread, so the flag has to be set from another one.
      canceller = std::thread([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
      });
    }
    auto start = std::chrono::steady_clock::now();
    auto result = runProgram(run);
    // Joined before cancel goes out of scope, as the thread writes to it; destroying a joinable
    // std::thread would also terminate the test program.
    if (canceller.joinable()) canceller.join();
    // Cancelling is reported through timedOut too, with the shell's code for a killed program, 128
    // + 9 = 137.
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
}

}  // namespace
}  // namespace kest::mock::testing
