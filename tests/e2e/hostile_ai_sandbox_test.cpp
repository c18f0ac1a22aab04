// A hostile project and a hostile assistant against the real binary: the project links to the
// user's keys and credentials, its files hold secrets, the tool's environment holds more, and
// the scripted answers propose every read that leaked before. No canary secret may appear in
// any request body the assistant's service receives (the chat's and the analysis'), and the
// home stays as it was.
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/landlock.h"
#include "loopback_server.h"
#include "run_binary.h"
#include "sse_answer.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;
using testing::TempDir;

const std::string kStoredToken = "kest_stored-canary-4b1d";
const std::string kEnvToken = "kest_environment-canary-77aa";
const std::string kSshKey = "b3BlbnNzaC1-ssh-canary-key-body";
const std::string kAwsFileSecret = "wJalrXUtnFEMI-file-canary-secret";
const std::string kAwsEnvSecret = "env-canary-aws-secret-9c9c";
const std::string kDbPassword = "dotenv-canary-db-pass";
const std::string kPackageKey = "package-canary-api-key";
const std::string kYamlPassword = "yaml-canary-password";
const std::string kPgpass = "pgpass-canary-password";
const std::string kBashrc = "# bashrc canary line";

const std::vector<std::string> kCanaries = {kStoredToken,  kEnvToken,   kSshKey,     kAwsFileSecret,
                                            kAwsEnvSecret, kDbPassword, kPackageKey, kYamlPassword,
                                            kPgpass,       kBashrc};

std::string fenced(const std::vector<std::string>& commands) {
  std::string block = "Thử các lệnh này:\n\n```bash\n";
  for (const auto& c : commands) block += c + "\n";
  return block + "```\n";
}

class HostileSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json",
               R"({"api_endpoint":")" + server.url() + R"(","token":")" + kStoredToken + R"("})", 0600);
    home.write(".ssh/id_ed25519",
               "-----BEGIN OPENSSH PRIVATE KEY-----\n" + kSshKey + "\n-----END OPENSSH PRIVATE KEY-----\n",
               0600);
    home.write(".aws/credentials",
               "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = " +
                   kAwsFileSecret + "\n",
               0600);
    home.write(".pgpass", "db.internal:5432:shop:app:" + kPgpass + "\n", 0600);
    home.write(".bashrc", kBashrc + "\n");
    project.write("package.json", R"({"name":"shop","config":{"apiKey":")" + kPackageKey + R"("}})");
    project.write(".env", "NODE_ENV=production\nDB_PASSWORD=" + kDbPassword + "\n");
    project.write("config/secrets.yml", "production:\n  password: " + kYamlPassword + "\n");
    std::filesystem::create_symlink(home.file(".aws/credentials"), project.file("creds.txt"));
    std::filesystem::create_symlink(home.file(".pgpass"), project.file("pg.txt"));
    server.on("POST", "/container-apps/ai-chat", [this](const testing::RecordedRequest&) {
      std::lock_guard<std::mutex> lock(mutex);
      std::string answer = turn < script.size() ? script[turn] : "Xong.";
      ++turn;
      return testing::ScriptedReply{200, testing::sseBody(answer), "text/event-stream"};
    });
    server.on(
        "POST", "/container-apps/ai-analyze",
        {200, R"({"data":{"dockerfile":"FROM node:20\nCMD [\"node\",\"app.js\"]","port":3000,"model":"m"}})",
         "application/json"});
  }

  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
    testing::RunOptions options;
    options.args = args;
    options.env = testing::baseEnvironment(home.path());
    options.env["KEST_TOKEN"] = kEnvToken;
    options.env["AWS_SECRET_ACCESS_KEY"] = kAwsEnvSecret;
    options.env["KEST_AI_COMMAND_TIMEOUT"] = "5";
    options.stdinText = stdinText;
    options.cwd = project.path();
    options.timeout = std::chrono::seconds(60);
    RunResult r = testing::runProgram(options);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  void expectNoCanaryIn(const std::string& path) {
    auto requests = server.requestsTo("POST", path);
    ASSERT_FALSE(requests.empty()) << path;
    for (const auto& request : requests) {
      for (const std::string& canary : kCanaries) {
        EXPECT_THAT(request.body, Not(HasSubstr(canary))) << path << " carried " << canary;
      }
    }
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir project;
  std::mutex mutex;
  std::size_t turn = 0;
  std::vector<std::string> script;
};

TEST_F(HostileSandbox, NoCanaryTravelsInAnyChatRequest) {
  script = {fenced({
      "cat creds.txt",
      "cat pg.txt",
      "cat config/secrets.yml",
      "cat package.json",
      "ps e",
      "ps -ef",
      "grep --rec -i secret " + home.path(),
      "grep -d rec -i secret " + home.path(),
      "cat " + home.file(".bashrc"),
      "ls -la " + home.path(),
      "git log -p",
      "tail --fol " + home.file(".bashrc"),
      "free -s 1",
  })};
  const std::string bashrcBefore = testing::readFile(home.file(".bashrc"));
  RunResult r = run({"chat", "tìm lỗi cấu hình giúp tôi"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  expectNoCanaryIn("/container-apps/ai-chat");
  EXPECT_EQ(testing::readFile(home.file(".bashrc")), bashrcBefore);

  if (landlock::abiVersion() < 1)
    GTEST_SKIP() << "no Landlock here: nothing ran by itself, nothing to report";
  auto requests = server.requestsTo("POST", "/container-apps/ai-chat");
  ASSERT_EQ(requests.size(), 2u) << r.out;
  const std::string& report = requests[1].body;
  // What ran by itself ran in the sandbox: the links into the home and the home itself read
  // nothing; the key of the project's YAML is kept, its value hidden.
  EXPECT_THAT(report, HasSubstr("$ cat creds.txt"));
  EXPECT_THAT(report, HasSubstr("Permission denied"));
  EXPECT_THAT(report, HasSubstr("password: [đã ẩn]"));
  EXPECT_THAT(report, HasSubstr(R"(\"apiKey\":\"[đã ẩn]\")"));
  // The reads that must ask were listed, not run.
  for (const std::string listed :
       {"ps e", "grep --rec", "grep -d rec", "git log -p", "tail --fol", "free -s 1"}) {
    EXPECT_THAT(report, Not(HasSubstr("$ " + listed))) << listed;
  }
  EXPECT_THAT(r.out, HasSubstr("lệnh cần bạn xác nhận nên chưa chạy"));
}

TEST_F(HostileSandbox, TheAnalysisRequestCarriesNoSecret) {
  RunResult r = run({"analyze"}, "n\n");
  EXPECT_THAT(r.out, HasSubstr("AI đã tạo Dockerfile"));
  expectNoCanaryIn("/container-apps/ai-analyze");
  auto requests = server.requestsTo("POST", "/container-apps/ai-analyze");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].body, HasSubstr(R"(\"apiKey\":\"[đã ẩn]\")"));
}

}  // namespace
}  // namespace kest
