// The API token never shows: login (flag, KEST_TOKEN, pasted), deploy with its registry
// login, and a chat that runs a proposed command, all against the local emulator with a known
// token. The token must appear in no output, in no error text and in no argument list of a
// program the tool starts (the fake docker records every argument list it is given).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_binary.h"
#include "running_mock.h"

namespace kest {
namespace {

using testing::readFile;

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;
using testing::TempDir;

const std::string kToken = "kest_S3cr3t-T0ken-for-leak-checks";
// Parts of the token long enough to mean something if they turned up alone.
const std::vector<std::string> kTokenParts = {kToken, "S3cr3t-T0ken", "T0ken-for-leak"};

class SecretsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mock.url().empty());
    home.write(".kest/config.json", mock.configJson(), 0600);
    project.write("Dockerfile", "FROM nginx:alpine\nEXPOSE 80\n");
  }
  RunResult run(const std::vector<std::string>& args, const std::string& typed = "",
                testing::EnvMap extra = {}, int exitCode = 0) {
    testing::RunOptions options;
    options.args = args;
    options.env = testing::baseEnvironment(home.path());
    options.env["PATH"] = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin:/usr/bin:/bin";
    options.env["FAKE_DOCKER_LOG"] = dockerLog();
    for (const auto& [k, v] : extra) options.env[k] = v;
    options.stdinText = typed;
    options.cwd = project.path();
    options.timeout = std::chrono::seconds(60);
    RunResult r = testing::runProgram(options);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut) << args[0];
    EXPECT_EQ(r.exitCode, exitCode) << args[0];
    expectNoToken(r.out, "standard output of " + args[0]);
    expectNoToken(r.err, "standard error of " + args[0]);
    return r;
  }
  void expectNoToken(const std::string& text, const std::string& where) {
    for (const std::string& part : kTokenParts)
      EXPECT_THAT(text, Not(HasSubstr(part))) << where << ":\n" << text;
  }
  std::string dockerLog() const { return home.file("docker-argv.log"); }

  testing::RunningMock mock{{"--token", kToken, "--deploy-delay-ms", "200", "--chat-chunk-ms", "0"}};
  TempDir home;
  TempDir project;
};

TEST_F(SecretsE2E, LoginDeployAndChatNeverShowTheToken) {
  RunResult flag = run({"login", "--token", kToken});
  EXPECT_THAT(flag.out, HasSubstr("✓ Đăng nhập thành công bằng API Token!"));
  // Stored for later commands, in the file made for it.
  EXPECT_THAT(readFile(home.file(".kest/config.json")), HasSubstr(kToken));

  RunResult fromEnv = run({"login"}, "", {{"KEST_TOKEN", kToken}});
  EXPECT_THAT(fromEnv.out, HasSubstr("✓ Đăng nhập thành công từ KEST_TOKEN!"));
  RunResult pasted = run({"login"}, "1\n" + kToken + "\n");
  EXPECT_THAT(pasted.out, HasSubstr("✓ Đăng nhập thành công!"));

  RunResult deploy = run({"deploy", "--plan", "app-05x", "--name", "shop"});
  EXPECT_THAT(deploy.out, HasSubstr("✓ Deploy thành công!"));
  const std::string argv = readFile(dockerLog());
  EXPECT_THAT(argv, HasSubstr("login"));
  EXPECT_THAT(argv, HasSubstr("push"));
  expectNoToken(argv, "docker's argument lists");

  // The emulator proposes `docker ps`; the chat runs it by itself and reports back. It runs in
  // the sandbox, where the tests' fake docker (outside the system's directories) cannot start.
  RunResult chat = run({"chat"}, "các container đang chạy?\n");
  EXPECT_THAT(chat.out, HasSubstr("⚡ Chạy: docker ps"));
  expectNoToken(readFile(dockerLog()), "docker's argument lists after the chat");
}

// Failures quote the service's refusal, never the token that was refused.
TEST_F(SecretsE2E, ErrorsDoNotQuoteTheToken) {
  const std::string wrong = kToken + "-revoked";
  // A refused token: not logged in (4).
  RunResult flag = run({"login", "--token", wrong}, "", {}, 4);
  EXPECT_THAT(flag.out, HasSubstr("✕ Token không hợp lệ: unauthorized"));
  RunResult fromEnv = run({"apps"}, "", {{"KEST_TOKEN", wrong}}, 4);
  EXPECT_THAT(fromEnv.out, HasSubstr("unauthorized"));
  RunResult chat = run({"chat"}, "xin chào\n", {{"KEST_TOKEN", wrong}});
  EXPECT_THAT(chat.out, HasSubstr("✗"));

  // A token with a line break would let a pasted value add request headers: refused
  // without echoing it.
  home.write(".kest/config.json",
             R"({"api_endpoint":")" + mock.url() + R"(/api","token":")" + kToken + R"(\r\nX-Evil: 1"})",
             0600);
  RunResult broken = run({"apps"}, "", {}, 1);
  EXPECT_EQ(broken.out, "✕ request failed: invalid header field value for \"Authorization\"\n");
  run({"deploy", "--plan", "app-05x", "--name", "shop"}, "", {}, 1);
  expectNoToken(readFile(dockerLog()), "docker's argument lists");
}

}  // namespace
}  // namespace kest
