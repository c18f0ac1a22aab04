// scripts/base-images on the real engine: a second run finds every image made for its recipe and
// leaves it as it is, and the stand-ins take what the templates run in them. Skipped, with the
// reason, without the engine or the images (scripts/test makes them before the tests).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "real_engine.h"

namespace kest {
namespace {

using testing::RealEngine;
using testing::RunResult;

const std::vector<std::string> kBaseImages = {"kest-test/busybox:static", "node:20-alpine", "nginx:alpine"};

std::map<std::string, std::string> imageIds(const RealEngine& engine) {
  std::map<std::string, std::string> ids;
  for (const std::string& image : kBaseImages)
    ids[image] = engine
                     .docker({"image", "inspect", "--format",
                              "{{.Id}} {{index .Config.Labels \"kest.base-image.hash\"}}", image})
                     .out;
  return ids;
}

TEST(BaseImages, ASecondRunKeepsEveryImage) {
  std::string whyNot;
  std::optional<RealEngine> engine = testing::realEngine(kBaseImages, whyNot);
  if (!engine) GTEST_SKIP() << whyNot;
  const auto before = imageIds(*engine);
  testing::RunOptions run;
  run.program = std::string(KEST_SOURCE_DIR) + "/scripts/base-images";
  run.env = engine->environment();
  if (const char* dir = std::getenv("KEST_ENGINE_DIR")) run.env["KEST_ENGINE_DIR"] = dir;
  run.timeout = std::chrono::seconds(60);
  RunResult again = testing::runProgram(run);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Nothing made: no line at all, and the same images with their labels.
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(imageIds(*engine), before);
  for (const auto& [image, id] : before) EXPECT_NE(id.find(" "), std::string::npos) << image << ": " << id;
}

// What the templates run on the stand-ins: Alpine's apk (a shim that installs nothing), npm and
// node; busybox's httpd and sh for the sample project.
TEST(BaseImages, TheStandInsRunWhatTheTemplatesRun) {
  std::string whyNot;
  std::optional<RealEngine> engine = testing::realEngine(kBaseImages, whyNot);
  if (!engine) GTEST_SKIP() << whyNot;
  const std::vector<std::vector<std::string>> commands = {
      {"node:20-alpine", "sh", "-c",
       "apk add --no-cache libc6-compat && npm --version && node -e 'process.exit(0)'"},
      {"nginx:alpine", "sh", "-c", "nginx -t && test -d /usr/share/nginx/html"},
      {"kest-test/busybox:static", "sh", "-c", "httpd --help 2>&1 | grep -q 'Usage: httpd'"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args = {"run", "--rm"};
    args.insert(args.end(), command.begin(), command.end());
    RunResult ran = engine->docker(args, std::chrono::seconds(60));
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
  }
}

}  // namespace
}  // namespace kest
