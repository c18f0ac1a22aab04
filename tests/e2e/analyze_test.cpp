// The built binary's `analyze` (and its alias "ai") in a project directory, against a scripted
// analysis endpoint on a loopback port.
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::readFile;
using testing::withoutSpinners;

namespace fs = std::filesystem;
using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

// The Dockerfile in this reply has no newline at its end, while the saved file is expected to have
// one.
const char* kReply =
    R"({"status":"Success","data":{"dockerfile":"FROM python:3.12-slim\nCOPY . .\nCMD [\"python\", \"app.py\"]","port":5000,"model":"kest-ai"}})";

// Each test gets its own server, home and project directory. The home holds the settings that lead
// the binary to the server, and the project is the working directory that run() starts it in.
class AnalyzeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running without a server.
    ASSERT_TRUE(server.started()) << server.error();
    home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})", 0600);
    project.write("app.py", "print('hi')\n");
    project.write("requirements.txt", "flask\n");
    // Must not be sent: the expected output and request body name just the two files above.
    project.write(".venv/bin/python", "");
    server.on("POST", "/api/container-apps/ai-analyze", ScriptedReply{200, kReply});
  }
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
    return testing::runBinary(args, testing::baseEnvironment(home.path()), stdinText, project.path());
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir project;
};

TEST_F(AnalyzeE2E, SendsTheProjectAndSavesTheDockerfile) {
  RunResult r = run({"analyze"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The sizes are in bytes with the newline: print('hi') is 11 characters, so 12, and flask gives
  // 6.
  EXPECT_EQ(withoutSpinners(r.out),
            "\n🤖 AI Dockerfile Analyzer\n\n"
            "  📁 Tìm thấy 2 files\n"
            "     • app.py (12 bytes)\n"
            "     • requirements.txt (6 bytes)\n"
            "\n"
            "  ✓ AI đã tạo Dockerfile!\n"
            "  🔌 Port: 5000\n"
            "  🤖 Model: kest-ai\n"
            "\n"
            "  ─── Dockerfile ───────────────────────────────────\n"
            "  FROM python:3.12-slim\n"
            "  COPY . .\n"
            "  CMD [\"python\", \"app.py\"]\n"
            "  ──────────────────────────────────────────────────\n"
            "\n"
            "  ✓ Đã lưu Dockerfile\n"
            "  ✓ .dockerignore đã tạo\n"
            "\n"
            "  Bước tiếp: kest-container deploy\n"
            "\n");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/container-apps/ai-analyze");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as text, so the order of the files and of the keys is part of the expectation.
  EXPECT_EQ(requests[0].body, R"({"files":[{"name":"app.py","content":"print('hi')\n"},)"
                              R"({"name":"requirements.txt","content":"flask\n"}]})");

  EXPECT_EQ(readFile(project.file("Dockerfile")),
            "FROM python:3.12-slim\nCOPY . .\nCMD [\"python\", \"app.py\"]\n");
  struct stat st {};
  ASSERT_EQ(::stat(project.file("Dockerfile").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions with the setuid,
  // setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Beside it, as deploy writes one: the entries every stack shares.
  EXPECT_NE(readFile(project.file(".dockerignore")).find("\n**/.env\n"), std::string::npos);
}

TEST_F(AnalyzeE2E, AliasAsksBeforeReplacingAnExistingDockerfile) {
  project.write("Dockerfile", "FROM old\n");
  RunResult kept = run({"ai"}, "yes\n");
  // The whole word "yes" counts as a no; the second run's "Y" is accepted.
  EXPECT_EQ(kept.exitCode, 2);  // a no at the question
  EXPECT_NE(kept.out.find("  ⚠ Dockerfile đã tồn tại. Ghi đè? [y/N]:   Bỏ qua. Dockerfile không thay đổi.\n"),
            std::string::npos)
      << kept.out;
  EXPECT_EQ(readFile(project.file("Dockerfile")), "FROM old\n");

  RunResult replaced = run({"ai"}, "Y\n");
  EXPECT_EQ(replaced.exitCode, 0);
  EXPECT_NE(replaced.out.find("[y/N]:   ✓ Đã lưu Dockerfile\n"), std::string::npos) << replaced.out;
  EXPECT_EQ(readFile(project.file("Dockerfile")),
            "FROM python:3.12-slim\nCOPY . .\nCMD [\"python\", \"app.py\"]\n");
  // One request for each run: the refused run had also asked the service, so the question comes
  // after the analysis.
  EXPECT_EQ(server.requests().size(), 2u);
}

// A disk that fills up while the Dockerfile is written (RLIMIT_FSIZE): one red line with the
// error, the old file as it was, no temporary file left.
TEST_F(AnalyzeE2E, AFailedWriteKeepsTheOldDockerfile) {
  project.write("Dockerfile", "FROM old\n");
  testing::RunOptions o;
  o.args = {"analyze"};
  o.env = testing::baseEnvironment(home.path());
  o.stdinText = "y\n";
  o.cwd = project.path();
  // The first line, "FROM python:3.12-slim" with its newline, already takes 22 bytes, so the write
  // must hit the limit. The old file's 9 bytes would fit.
  o.fileSizeLimit = 16;
  RunResult r = testing::runProgram(o);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const std::string out = withoutSpinners(r.out);
  EXPECT_NE(out.find("[y/N]:   ✕ Không ghi được Dockerfile: write .Dockerfile.tmp-"), std::string::npos)
      << out;
  // "File too large" is the system's text for EFBIG, the error a write past the limit gives.
  EXPECT_TRUE(out.ends_with(": File too large\n")) << out;
  EXPECT_EQ(readFile(project.file("Dockerfile")), "FROM old\n");
  // The temporary name ends in a part the test does not know, so each entry is searched for the
  // fixed beginning.
  for (const auto& entry : fs::directory_iterator(project.path()))
    EXPECT_EQ(entry.path().filename().string().find(".Dockerfile.tmp"), std::string::npos);
}

TEST_F(AnalyzeE2E, ServiceRefusalEndsWithTheHint) {
  // Takes the place of the successful reply registered in SetUp.
  server.on("POST", "/api/container-apps/ai-analyze",
            ScriptedReply{422, R"({"status":"Error","message":"files is required"})"});
  RunResult r = run({"analyze"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string out = withoutSpinners(r.out);
  const std::string tail =
      "  ✕ AI analyze thất bại: validation error: files is required\n"
      "  Dùng detect thường: kest-container deploy\n";
  // The sizes are unsigned: with an output shorter than the tail, the subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  // A refused analysis leaves no Dockerfile behind, not even an empty one.
  EXPECT_FALSE(fs::exists(project.file("Dockerfile")));
}

}  // namespace
}  // namespace kest
