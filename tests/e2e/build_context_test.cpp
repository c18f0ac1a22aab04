// The secret check before docker build, run as a user runs it: the real binary, the fake
// docker first on PATH, a loopback service; at a terminal (answering the question) and
// through a pipe (where the build stops unless --allow-secrets is given).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"

namespace kest {
namespace {

const std::string kFakeBin = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin";
const std::string kKeyBody = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUtc2VjcmV0LWtleS1ib2R5";
const std::string kKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n" + kKeyBody + "\n-----END OPENSSH PRIVATE KEY-----\n";
const std::string kMyIgnore = "# mine\nlogs";

class BuildContextE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    server.on("GET", "/api/container-app-plans",
              {200, R"({"data":[{"id":"p1","slug":"app-05x","name":"Starter","price_hourly":120}]})"});
    server.on("POST", "/api/container-apps", {200, R"({"data":{"id":"a9","slug":"web","state":"running"}})"});
    server.on("GET", "/api/container-apps/a9",
              {200, R"({"data":{"id":"a9","name":"web","slug":"web","state":"running"}})"});
    server.on("POST", "/api/container-apps/a9/deploy", {200, R"({"data":{"id":"a9","state":"running"}})"});
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})", 0600);
    project.write("Dockerfile", "FROM nginx:alpine\nEXPOSE 80\n");
    project.write("id_rsa", kKey);
    project.write(".dockerignore", kMyIgnore);
  }

  testing::EnvMap env() const {
    auto e = testing::baseEnvironment(home.path());
    e["PATH"] = kFakeBin + ":/usr/bin:/bin";
    e["FAKE_DOCKER_LOG"] = home.file("docker.log");
    return e;
  }
  bool built() const {
    return testing::readFile(home.file("docker.log")).find("build ") != std::string::npos;
  }

  testing::PtyResult atTerminal(const std::string& answer) const {
    testing::PtyOptions o;
    o.args = {"deploy", "--plan", "app-05x", "--name", "web"};
    o.env = env();
    o.env["TERM"] = "xterm";
    o.cwd = project.path();
    o.steps = {{"[Y/n]: ", answer}};
    return testing::runInPty(o);
  }

  testing::LoopbackServer server;
  testing::TempDir home;
  testing::TempDir project;
};

TEST_F(BuildContextE2E, AtATerminalYesAddsTheFileAndBuilds) {
  auto r = atTerminal("y\n");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("id_rsa (khóa SSH riêng tư)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Đã thêm 1 mục vào .dockerignore"), std::string::npos) << r.output;
  EXPECT_EQ(testing::readFile(project.file(".dockerignore")),
            kMyIgnore + "\n# Thêm bởi kest-container: file chứa bí mật\n/id_rsa\n");
  EXPECT_TRUE(built());
  EXPECT_EQ(r.output.find(kKeyBody), std::string::npos);
}

TEST_F(BuildContextE2E, AtATerminalNoBuildsWithTheFilesAndChangesNothing) {
  auto r = atTerminal("n\n");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Bỏ qua, build cùng các file trên."), std::string::npos) << r.output;
  EXPECT_EQ(testing::readFile(project.file(".dockerignore")), kMyIgnore);
  EXPECT_TRUE(built());
}

TEST_F(BuildContextE2E, ThroughAPipeTheBuildStopsUnlessAllowed) {
  auto refused =
      testing::runBinary({"deploy", "--plan", "app-05x", "--name", "web"}, env(), "y\n", project.path());
  ASSERT_TRUE(refused.started) << refused.err;
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("  ✕ Dừng build: thêm các file trên vào .dockerignore, hoặc chạy lại với "
                             "--allow-secrets để vẫn build.\n"),
            std::string::npos)
      << refused.out;
  EXPECT_FALSE(built());
  EXPECT_TRUE(server.requestsTo("POST", "/api/container-apps").empty());
  EXPECT_EQ(refused.out.find(kKeyBody), std::string::npos);
  EXPECT_EQ(refused.err.find(kKeyBody), std::string::npos);
  EXPECT_EQ(testing::readFile(project.file(".dockerignore")), kMyIgnore);

  auto allowed = testing::runBinary({"deploy", "--plan", "app-05x", "--name", "web", "--allow-secrets"},
                                    env(), "", project.path());
  EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
  EXPECT_NE(allowed.out.find("    • id_rsa (khóa SSH riêng tư)\n"), std::string::npos) << allowed.out;
  EXPECT_TRUE(built());
  EXPECT_EQ(server.requestsTo("POST", "/api/container-apps").size(), 1u);
}

TEST_F(BuildContextE2E, PushThroughAPipeStopsToo) {
  project.write(".kest.yml", "name: web\napp_id: a9\n");
  auto r = testing::runBinary({"push"}, env(), "", project.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("    • id_rsa (khóa SSH riêng tư)\n"), std::string::npos) << r.out;
  EXPECT_FALSE(built());
  EXPECT_TRUE(server.requestsTo("POST", "/api/container-apps/a9/deploy").empty());

  auto allowed = testing::runBinary({"push", "--allow-secrets"}, env(), "", project.path());
  EXPECT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
  EXPECT_TRUE(built());
}

// The user's own `COPY . .` Dockerfile and no .dockerignore: the state, credential and
// database files of other tools, and the .git folder whose history holds a deleted
// .env.production, are listed before anything is built.
TEST_F(BuildContextE2E, OtherToolsSecretsAndTheGitHistoryStopTheBuild) {
  testing::TempDir app;
  app.write("Dockerfile", "FROM node:20-alpine\nCOPY . .\n");
  app.write("infra/terraform.tfstate", "{\"version\": 4}\n");
  app.write("infra/prod.tfvars", "db_password = \"x\"\n");
  app.write(".git-credentials", "https://me:tok@example.com\n");
  app.write(".netrc", "machine example.com login me password x\n");
  app.write("ops/.kube/config", "apiVersion: v1\n");
  app.write("android/release.jks", "x");
  app.write("public/.htpasswd", "me:$apr1$x\n");
  app.write(".pgpass", "db:5432:app:me:x\n");
  app.write("config/database.yml", "production:\n  password: hunter2hunter2\n");
  app.write(".git/HEAD", "ref: refs/heads/main\n");
  auto r = testing::runBinary({"deploy", "--plan", "app-05x", "--name", "web"}, env(), "", app.path());
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.out;
  for (const std::string line :
       {"    • .git (lịch sử git có thể chứa bí mật)\n", "    • .git-credentials (thông tin đăng nhập git)\n",
        "    • .netrc (mật khẩu .netrc)\n", "    • .pgpass (mật khẩu PostgreSQL)\n",
        "    • android/release.jks (kho khóa và chứng chỉ)\n",
        "    • config/database.yml (mật khẩu cơ sở dữ liệu)\n", "    • infra/prod.tfvars (biến Terraform)\n",
        "    • infra/terraform.tfstate (trạng thái Terraform)\n",
        "    • ops/.kube/config (cấu hình Kubernetes)\n", "    • public/.htpasswd (mật khẩu htpasswd)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  EXPECT_FALSE(built());
  EXPECT_TRUE(server.requestsTo("POST", "/api/container-apps").empty());
}

// A generated Dockerfile comes with a .dockerignore that keeps the project's .env out, so the
// same pipe that stops on a stray key builds this project without a question.
TEST_F(BuildContextE2E, AGeneratedDockerfileComesWithADockerignore) {
  testing::TempDir node;
  node.write("package.json", R"({"scripts":{"start":"node index.js"},"dependencies":{"express":"4"}})");
  node.write("index.js", "require('express')().listen(3000)\n");
  node.write(".env", "DB_PASSWORD=hunter2hunter2\n");
  node.write("node_modules/express/index.js", "module.exports = {}\n");
  auto r = testing::runBinary({"deploy", "--plan", "app-05x", "--name", "web"}, env(), "", node.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  ✓ Dockerfile đã tạo\n  ✓ .dockerignore đã tạo\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bí mật"), std::string::npos) << r.out;
  EXPECT_NE(testing::readFile(node.file(".dockerignore")).find("**/node_modules\n"), std::string::npos);
  EXPECT_TRUE(built());
}

}  // namespace
}  // namespace kest
