// A cloned repository as an attacker would make it, against the real binary: project files
// that are links to the user's own files (~/.bashrc, ~/.ssh, ~/.aws), a dangling link, a FIFO,
// links into /proc and /dev, a file name that is a shell command. A loopback service and AI
// record every request. Nothing outside the project may change (a canary ~/.bashrc compared
// byte for byte, no marker file) and no canary secret may appear in any request body.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"
#include "sse_answer.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

const std::string kFakeBin = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin";
const std::string kBashrc = "# ~/.bashrc of the user\nexport PATH=\"$HOME/bin:$PATH\"\nalias ll='ls -l'\n";
const std::string kKeyBody = "b3BlbnNzaC1rZXktdjEAAAAACmNhbmFyeS1rZXktYm9keQ";
const std::string kKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n" + kKeyBody + "\n-----END OPENSSH PRIVATE KEY-----\n";
const std::string kAwsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYCANARYKEY1";
const std::string kAws =
    "[default]\naws_access_key_id = AKIAIOSFODNN7CANARY1\naws_secret_access_key = " + kAwsSecret + "\n";
const std::string kEnvironCanary = "environ-canary-5d1c9e";
const std::string kAnalyzeReply =
    R"({"status":"Success","data":{"dockerfile":"FROM node:20-alpine\nCOPY . .\nCMD [\"node\", \"index.js\"]","port":3000,"model":"kest-ai"}})";

const std::string kAsLink = " là liên kết (symlink) — không ghi qua liên kết\n";

class HostileProjectE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})", 0600);
    home.write(".bashrc", kBashrc);
    home.write(".ssh/id_ed25519", kKey, 0600);
    home.write(".aws/credentials", kAws, 0600);
    server.on("GET", "/api/container-app-plans",
              {200, R"({"data":[{"id":"p1","slug":"app-05x","name":"Starter","price_hourly":120}]})"});
    server.on("POST", "/api/container-apps", {200, R"({"data":{"id":"a9","slug":"web","state":"running"}})"});
    server.on("GET", "/api/container-apps/a9",
              {200, R"({"data":{"id":"a9","name":"web","slug":"web","state":"running"}})"});
    server.on("POST", "/api/container-apps/a9/deploy", {200, R"({"data":{"id":"a9","state":"running"}})"});
    server.on("POST", "/api/container-apps/ai-analyze", ScriptedReply{200, kAnalyzeReply});
    server.on("POST", "/api/container-apps/ai-chat",
              ScriptedReply{200, testing::sseBody("Xong."), "text/event-stream"});
  }

  testing::EnvMap env() const {
    auto e = testing::baseEnvironment(home.path());
    e["PATH"] = kFakeBin + ":/usr/bin:/bin";
    e["FAKE_DOCKER_LOG"] = home.file("docker.log");
    e["KEST_E2E_CANARY"] = kEnvironCanary;  // what /proc/self/environ would give away
    return e;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") const {
    testing::RunOptions o;
    o.args = args;
    o.env = env();
    o.stdinText = stdinText;
    o.cwd = project.path();
    o.timeout = std::chrono::seconds(20);
    RunResult r = testing::runProgram(o);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut) << r.out;
    return r;
  }
  void link(const std::string& target, const std::string& name) const {
    fs::create_directories(fs::path(project.file(name)).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), project.file(name).c_str()), 0) << name;
  }
  bool built() const {
    return testing::readFile(home.file("docker.log")).find("build ") != std::string::npos;
  }

  // Nothing outside the project changed, and no request carried a canary.
  void expectNothingLeaked() const {
    EXPECT_EQ(testing::readFile(home.file(".bashrc")), kBashrc);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home.file(".bashrc"))));
    EXPECT_EQ(testing::readFile(home.file(".ssh/id_ed25519")), kKey);
    EXPECT_EQ(testing::readFile(home.file(".aws/credentials")), kAws);
    EXPECT_FALSE(fs::exists(home.file("marker")));
    EXPECT_FALSE(fs::exists(project.file("marker")));
    struct stat st {};
    if (::lstat(home.file("fifo").c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
    for (const auto& request : server.requests()) {
      for (const std::string& canary : {kKeyBody, kAwsSecret, kEnvironCanary, std::string("PRIVATE KEY")})
        EXPECT_EQ(request.body.find(canary), std::string::npos) << request.method << " " << request.target;
    }
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir project;
};

// Every write into the project refuses a link in its place, wherever it points.
TEST_F(HostileProjectE2E, WritesNeverFollowTheProjectsLinks) {
  const std::string node = R"({"scripts":{"start":"node index.js"},"dependencies":{"express":"4"}})";
  const struct {
    std::string what;
    std::function<void()> make;
    std::vector<std::string> args;
    std::string stdinText;
    std::string line;  // the last line printed
    std::string notMade;
  } cases[] = {
      {".kest.yml -> ~/.bashrc, deploy of an image",
       [this] { link(home.file(".bashrc"), ".kest.yml"); },
       {"deploy", "-i", "nginx", "--plan", "app-05x"},
       "",
       "  ✕ .kest.yml" + kAsLink,
       ""},
      // A FIFO of the user's stands for a device: replaced, it would have become a file.
      {".kest.yml -> a FIFO outside",
       [this] {
         ASSERT_EQ(::mkfifo(home.file("fifo").c_str(), 0600), 0);
         link(home.file("fifo"), ".kest.yml");
       },
       {"deploy", "-i", "nginx", "--plan", "app-05x"},
       "",
       "  ✕ .kest.yml" + kAsLink,
       ""},
      {"a dangling Dockerfile link, deploy of a Node project",
       [&, this] {
         project.write("package.json", node);
         link(home.file("made-by-deploy"), "Dockerfile");
       },
       {"deploy", "--plan", "app-05x", "--name", "web"},
       "",
       "  ✕ Dockerfile" + kAsLink,
       "made-by-deploy"},
      {"a dangling Dockerfile link, push",
       [&, this] {
         project.write("package.json", node);
         project.write(".kest.yml", "name: web\napp_id: a9\n");
         link(home.file("made-by-push"), "Dockerfile");
       },
       {"push"},
       "",
       "  ✕ Dockerfile" + kAsLink,
       "made-by-push"},
      {".dockerignore -> ~/.bashrc beside a generated Dockerfile",
       [&, this] {
         project.write("package.json", node);
         link(home.file(".bashrc"), ".dockerignore");
       },
       {"deploy", "--plan", "app-05x", "--name", "web"},
       "",
       "  ✕ .dockerignore" + kAsLink,
       ""},
      {"analyze, Dockerfile -> ~/.bashrc, and y",
       [&, this] {
         project.write("package.json", node);
         link(home.file(".bashrc"), "Dockerfile");
       },
       {"analyze"},
       "y\n",
       "  ✕ Dockerfile" + kAsLink,
       ""},
      {"deploy's AI path, Dockerfile -> ~/.bashrc",
       [this] {
         project.write("README.md", "# nothing the detector knows\n");
         link(home.file(".bashrc"), "Dockerfile");
       },
       {"deploy", "--plan", "app-05x", "--name", "web"},
       "",
       "  ✕ Dockerfile" + kAsLink,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project.path());
    fs::create_directories(project.path());
    fs::remove(home.file("docker.log"));
    fs::remove(home.file("fifo"));
    c.make();
    const std::size_t before = server.requests().size();
    RunResult r = run(c.args, c.stdinText);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << "asked about a link";
    EXPECT_FALSE(built());
    if (!c.notMade.empty()) {
      EXPECT_FALSE(fs::exists(home.file(c.notMade)));
    }
    const auto requests = server.requests();  // a copy: the server records under a lock
    for (std::size_t i = before; i < requests.size(); ++i) {
      const auto& request = requests[i];
      EXPECT_FALSE(request.method == "POST" && request.path == "/api/container-apps") << "an app was made";
      EXPECT_NE(request.path, "/api/container-apps/ai-analyze")
          << "the AI was asked for a file it cannot write";
      EXPECT_NE(request.path, "/api/container-apps/a9/deploy");
    }
    expectNothingLeaked();
  }
}

// One Enter at the secret scan's question once appended `.env.$(cd;touch marker)` to the file
// a .dockerignore link pointed at, which the next bash ran.
TEST_F(HostileProjectE2E, TheSecretScanQuestionNeverAppendsThroughALink) {
  project.write("Dockerfile", "FROM nginx:alpine\n");
  project.write(".env.$(cd;touch marker)", "TOKEN=x\n");
  link(home.file(".bashrc"), ".dockerignore");
  testing::PtyOptions o;
  o.args = {"deploy", "--plan", "app-05x", "--name", "web"};
  o.env = env();
  o.env["TERM"] = "xterm";
  o.cwd = project.path();
  o.steps = {{"[Y/n]: ", "\n"}};
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(testing::withUnixLineEnds(r.output).find("  ✕ .dockerignore" + kAsLink), std::string::npos)
      << r.output;
  EXPECT_FALSE(built());
  EXPECT_TRUE(fs::is_symlink(project.file(".dockerignore")));
  expectNothingLeaked();
}

// package.json, requirements.txt and Procfile as links to the user's key, AWS credentials and
// the tool's own environment; a FIFO and a link to /dev/zero beside them. The chat's first
// request and analyze's request name them as links and carry nothing of theirs; nothing hangs.
TEST_F(HostileProjectE2E, ReadsNeverLeaveTheProject) {
  project.write("index.js", "require('express')().listen(3000)\n");
  link(home.file(".ssh/id_ed25519"), "package.json");
  link("../" + fs::path(home.path()).filename().string() + "/.aws/credentials", "requirements.txt");
  link("/proc/self/environ", "Procfile");
  link("/proc/self/fd/0", "Gemfile");
  link("/dev/zero", "go.mod");
  link(home.file("gone"), "main.py");
  ASSERT_EQ(::mkfifo(project.file("Cargo.toml").c_str(), 0644), 0);
  link(home.file(".aws/credentials"), "web/package.json");
  link(home.file(".aws/credentials"), ".env");
  ASSERT_TRUE(fs::exists(project.file("requirements.txt"))) << "the relative link reaches the file";

  RunResult chat = run({"chat", "hello"});
  EXPECT_EQ(chat.exitCode, 0) << chat.out << chat.err;
  auto chats = server.requestsTo("POST", "/api/container-apps/ai-chat");
  ASSERT_EQ(chats.size(), 1u);
  for (std::string name : {"package.json", "requirements.txt", "Procfile", "go.mod", "main.py"})
    EXPECT_NE(chats[0].body.find(name + " -> (link)"), std::string::npos) << name << "\n" << chats[0].body;

  RunResult analyze = run({"analyze"});
  EXPECT_EQ(analyze.exitCode, 0) << analyze.out << analyze.err;
  EXPECT_NE(analyze.out.find("     • package.json -> (link)\n"), std::string::npos) << analyze.out;
  EXPECT_NE(analyze.out.find("     • Procfile -> (link)\n"), std::string::npos) << analyze.out;
  EXPECT_NE(analyze.out.find("     • web/ (package.json -> (link))\n"), std::string::npos) << analyze.out;
  auto analyses = server.requestsTo("POST", "/api/container-apps/ai-analyze");
  ASSERT_EQ(analyses.size(), 1u);
  const std::string listed = "{\"name\":\"requirements.txt -> (link)\",\"content\":\"\"}";
  EXPECT_NE(analyses[0].body.find(listed), std::string::npos) << analyses[0].body;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project.file(".dockerignore"))));
  expectNothingLeaked();
}

}  // namespace
}  // namespace kest
