// Journeys through the interactive shell against the local emulator: the real binary and the
// real kest-mock, with piped lines and at a terminal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_binary.h"
#include "run_pty.h"
#include "running_mock.h"

namespace kest {
namespace {

class ShellJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mock.url().empty());
    home.write(".kest/config.json", mock.configJson(), 0600);
    env = testing::baseEnvironment(home.path());
  }
  std::string run(const std::vector<std::string>& args, const std::string& input = "") {
    auto r = testing::runBinary(args, env, input, project.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  testing::RunningMock mock;
  testing::TempDir home;
  testing::TempDir project;
  testing::EnvMap env;
};

TEST_F(ShellJourney, PipedLinesManageAnAppAndAskTheAI) {
  run({"login", "--token", "kest_demo_token"});
  ASSERT_NE(run({"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-05x", "--name", "shop"})
                .find("✓ Deploy thành công!"),
            std::string::npos);

  std::string out = run({},
                        "apps\n"
                        "info shop\n"
                        "env set GREETING=\"xin chào\" MODE=demo\n"
                        "ENV list\n"
                        "what is docker?\n"
                        "exit\n");
  EXPECT_NE(out.find("Đã đăng nhập"), std::string::npos) << out;
  EXPECT_NE(out.find("│ shop │"), std::string::npos) << out;
  EXPECT_NE(out.find("  Replicas:  1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  + GREETING=xin chào\n"), std::string::npos) << out;
  // ENV list: the group word lower-cased, the .kest.yml that deploy wrote names the app.
  EXPECT_NE(out.find("\n  kest › GREETING=xin chào\nMODE=demo\n"), std::string::npos) << out;
  // The question's answer proposes a command; the shell shows it and runs nothing.
  EXPECT_NE(out.find("💡 Không tìm thấy lệnh. Gửi cho AI..."), std::string::npos) << out;
  EXPECT_NE(out.find("docker ps"), std::string::npos) << out;
  EXPECT_EQ(out.find("⚡ Chạy:"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\n  👋 Tạm biệt!\n\n")) << out;

  // The variables are with the service, as the command line sees them.
  std::string vars = run({"env", "list", "shop"});
  EXPECT_NE(vars.find("GREETING=xin chào\n"), std::string::npos) << vars;
}

TEST_F(ShellJourney, SuggestionsLeftByAChatRunFromTheShellAtATerminal) {
  run({"login", "--token", "kest_demo_token"});
  project.write("hello.txt", "hi\n");
  testing::PtyOptions o;
  o.env = env;
  o.env["TERM"] = "xterm";
  o.cwd = project.path();
  o.steps = {
      {"kest ›", "chat\r", true},
      {"You ›", "/auto\r", true},
      {"Auto-execute TẮT", ""},
      {"You ›", "liệt kê file\r", true},  // the emulator proposes `ls -la`
      {"ls -la", ""},
      {"You ›", "\x04", true},  // Ctrl-D ends the chat only
      {"kest ›", "y\r", true},  // the shell runs what the chat left
      {"✓ OK", ""},
      {"kest ›", "y\r", true},
      {"Không có lệnh nào để chạy", ""},
      {"kest ›", "\x04", true},  // Ctrl-D at the shell's prompt ends the shell
  };
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_EQ(r.stepsDone, o.steps.size()) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string screen = testing::withUnixLineEnds(r.output);
  auto ran = screen.find("⚡ Chạy:");
  ASSERT_NE(ran, std::string::npos) << screen;
  // Run from the shell: the command and its output, no confirmation, nothing sent to the AI.
  EXPECT_NE(screen.find("hello.txt", ran), std::string::npos) << screen;
  EXPECT_EQ(screen.find("[y/N]"), std::string::npos);
}

}  // namespace
}  // namespace kest
