// The built binary started without a command word: the interactive shell, driven by piped lines
// against a scripted service on a loopback port.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/version.h"
#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"

namespace kest {
namespace {

using nlohmann::json;
using testing::RecordedRequest;
using testing::RunResult;
using testing::ScriptedReply;
using testing::TempDir;

const std::string kPrompt = "\n  kest › ";
const std::string kGoodbye = "\n  👋 Tạm biệt!\n\n";
const std::string kVersionText = "v" + std::string(kVersion);

std::string bannerFor(const std::string& loginLine, const std::string& dir) {
  std::string dashes;
  for (int i = 0; i < 49; ++i) dashes += "─";
  const std::string blanks(49, ' ');
  return "\n"
         "  ┌" +
         dashes +
         "┐\n"
         "  │" +
         blanks +
         "│\n"
         "  │   ☁  Kest Container — Interactive Shell         │\n"
         "  │" +
         blanks +
         "│\n"
         "  └" +
         dashes +
         "┘\n"
         "\n" +
         loginLine + "\n  📁 " + dir + "\n" +
         "\n"
         "  Gõ lệnh trực tiếp (không cần 'kest-container' phía trước)\n"
         "  help — xem lệnh  •  chat — nói chuyện với AI  •  exit — thoát\n";
}

ScriptedReply envelope(const json& data) { return {200, json{{"status", "success"}, {"data", data}}.dump()}; }

json appNamed(const std::string& name) {
  return {{"id", "a1"}, {"name", name}, {"state", "running"}, {"external_url", "https://api.apps.kest.test"}};
}

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.started()) << server.error();
    bin.write("xdg-open", "#!/bin/sh\nexit 0\n", 0755);
    // The app list, or the app whose name is searched for.
    server.on("GET", "/container-apps", [](const RecordedRequest& r) {
      const std::string prefix = "search=";
      if (r.query.starts_with(prefix))
        return envelope(json::array({appNamed(r.query.substr(prefix.size()))}));
      return envelope(json::array({appNamed("api")}));
    });
    server.on("GET", "/container-apps/a1",
              envelope({{"id", "a1"}, {"name", "api"}, {"env_vars", {{"KEEP", "1"}}}}));
    server.on("PUT", "/container-apps/a1/env-vars", envelope(nullptr));
    server.on("GET", "/container-apps/a1/logs", envelope({{"logs", "started"}}));
    server.on("POST", "/container-apps/a1/terminal",
              envelope({{"ws_url", "ws://x/terminal"}, {"pod", "api-1"}}));
    server.on(
        "POST", "/container-apps/ai-chat",
        ScriptedReply{200,
                      "data: " + json{{"choices", {{{"delta", {{"content", "Xin chào từ AI"}}}}}}}.dump() +
                          "\n\ndata: [DONE]\n\n",
                      "text/event-stream"});
  }
  void loggedIn() {
    home.write(".kest/config.json",
               R"({"api_endpoint":")" + server.url() + R"(","token":"tok","email":"me@kest.vn"})", 0600);
  }
  testing::EnvMap environment() const {
    auto env = testing::baseEnvironment(home.path());
    env["PATH"] = bin.path() + ":" + env["PATH"];
    return env;
  }
  RunResult shell(const std::string& input) {
    return testing::runBinary({}, environment(), input, project.path());
  }
  // What the shell printed after its banner.
  static std::string afterBanner(const RunResult& r) {
    auto at = r.out.find(kPrompt);
    return at == std::string::npos ? r.out : r.out.substr(at);
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> seen;
    for (const auto& r : server.requests()) seen.push_back(r.method + " " + r.target);
    return seen;
  }

  testing::LoopbackServer server;
  TempDir home;
  TempDir project;
  TempDir bin;
};

TEST_F(ShellE2E, BannerPromptAndGoodbye) {
  RunResult r = shell("exit\nversion\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            bannerFor("  ● Chưa đăng nhập — gõ login để bắt đầu", project.path()) + kPrompt + kGoodbye);

  loggedIn();
  r = shell("");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, bannerFor("  ● Đã đăng nhập: me@kest.vn", project.path()) + kPrompt + "\n");
  EXPECT_EQ(server.requestCount(), 0u);  // the banner needs no request
}

TEST_F(ShellE2E, ABrokenConfigurationIsReportedAndTheShellGoesOn) {
  home.write(".kest/config.json", "{not json", 0600);
  RunResult r = shell("version\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("✕ invalid config: ")) << r.out;
  EXPECT_NE(r.out.find("Chưa đăng nhập — gõ login"), std::string::npos);
  EXPECT_NE(r.out.find(kPrompt + "kest-container " + kVersionText), std::string::npos) << r.out;
}

TEST_F(ShellE2E, AliasesReachTheirCommands) {
  loggedIn();
  struct Case {
    std::string input;
    std::string request;  // a request only that command makes ("" when none)
    std::string shown;    // a text only that command prints ("" when none)
  };
  const std::vector<Case> cases = {
      {"ls\n", "GET /container-apps", "│ api"},
      {"list\n", "GET /container-apps", "│ api"},
      {"rm api\nnope\n", "GET /container-apps?search=api", "Xóa app 'api'? Gõ tên app để xác nhận: "},
      {"delete api\nnope\n", "GET /container-apps?search=api", "Xóa app 'api'? Gõ tên app để xác nhận: "},
      {"sh api\n", "POST /container-apps/a1/terminal", ""},
      {"ssh api\n", "POST /container-apps/a1/terminal", ""},
      {"exec api\n", "POST /container-apps/a1/terminal", ""},
      {"shell api\n", "POST /container-apps/a1/terminal", ""},  // the terminal command's own alias
      {"ai\n", "", "Kest AI — DevOps Assistant"},
      {"ask\n", "", "Kest AI — DevOps Assistant"},
      {"ask how are you\n", "POST /container-apps/ai-chat", "Xin chào từ AI"},
      {"browse api\n", "", "🌐 Mở: https://api.apps.kest.test"},
      {"change-plan api\n", "GET /container-apps/a1", ""},
  };
  for (const auto& c : cases) {
    std::size_t before = server.requestCount();
    RunResult r = shell(c.input);
    EXPECT_EQ(r.exitCode, 0) << c.input;
    std::string out = afterBanner(r);
    EXPECT_EQ(out.find("Lệnh không tồn tại"), std::string::npos) << c.input << out;
    if (!c.shown.empty()) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << c.input << out;
    }
    if (!c.request.empty()) {
      auto all = calls();
      std::vector<std::string> made(all.begin() + static_cast<long>(before), all.end());
      EXPECT_NE(std::find(made.begin(), made.end(), c.request), made.end())
          << c.input << ::testing::PrintToString(made);
    }
  }
}

TEST_F(ShellE2E, FirstWordIsLowerCasedOtherWordsKeepTheirCase) {
  loggedIn();
  RunResult r = shell("INFO MyApp\n");
  EXPECT_EQ(r.exitCode, 0);
  auto search = server.requestsTo("GET", "/container-apps");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].query, "search=MyApp");
}

TEST_F(ShellE2E, DeployInCapitalsRunsDeployWithTheFlagsOfTheShellsStart) {
  loggedIn();
  TempDir fakes;
  fakes.write(
      "docker",
      [] {
        std::ifstream in(std::string(KEST_SOURCE_DIR) + "/tests/fixtures/bin/docker");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }(),
      0755);
  auto env = environment();
  env["PATH"] = fakes.path() + ":" + env["PATH"];
  env["FAKE_DOCKER_LOG"] = fakes.file("docker.log");
  // No image given: deploy takes the build path and asks docker (an image deploy would not).
  RunResult r = testing::runBinary({}, env, "DEPLOY --create\n", project.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("🚀 Kest Container Deploy"), std::string::npos) << r.out;
  std::ifstream log(fakes.file("docker.log"));
  EXPECT_TRUE(log.good()) << "docker was never run:\n" << r.out;
}

TEST_F(ShellE2E, ATypedFlagHoldsForItsLineAndTheProgramNameIsPassedOver) {
  loggedIn();
  RunResult r = shell("logs -n 50 api\nkest-container logs api\nlogs --nope\n");
  EXPECT_EQ(r.exitCode, 0);
  auto logs = server.requestsTo("GET", "/container-apps/a1/logs");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].query, "lines=50");
  EXPECT_EQ(logs[1].query, "lines=100");  // the next line has the default again
  EXPECT_NE(r.out.find(kPrompt + "started\n" + kPrompt + "started\n" + kPrompt +
                       "  ✗ Tham số không hợp lệ: unknown flag: --nope\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ShellE2E, EnvSetWithAQuotedBlank) {
  loggedIn();
  project.write(".kest.yml", "name: api\n", 0600);
  // A subcommand's words are read with its flags: "-X=1" is refused as a flag and nothing is
  // sent; the second line alone is.
  RunResult r = shell("env set FOO=\"a b\" -X=1\nenv set FOO=\"a b\"\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  ✗ Tham số không hợp lệ: unknown shorthand flag: 'X' in -X=1\n"), std::string::npos)
      << r.out;
  auto puts = server.requestsTo("PUT", "/container-apps/a1/env-vars");
  ASSERT_EQ(puts.size(), 1u) << r.out;
  EXPECT_EQ(json::parse(puts[0].body), json({{"env_vars", {{"FOO", "a b"}, {"KEEP", "1"}}}}));
}

TEST_F(ShellE2E, AGroupWithoutAKnownSubcommandPrintsItsHelp) {
  RunResult cli = testing::runBinary({"env", "--help"}, environment(), "", project.path());
  ASSERT_EQ(cli.exitCode, 0);
  ASSERT_NE(cli.out.find("Available Commands:"), std::string::npos) << cli.out;
  for (const std::string line : {"env", "env frobnicate", "env SET A=1", "ENV"}) {
    RunResult r = shell(line + "\n");
    EXPECT_EQ(afterBanner(r), kPrompt + cli.out + kPrompt + "\n") << line;
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ShellE2E, QuestionsGoToTheAIUnknownWordsDoNot) {
  loggedIn();
  struct Case {
    std::string line;
    bool question;
  };
  const std::vector<Case> cases = {
      {"what is kest", true},
      {"frobnicate this?", true},
      {"how ?", true},
      {"how", false},
      {"any four plain words", true},
      {"three plain words", false},
      {"tại sao app chậm", true},
      {"frobnicate", false},
  };
  for (const auto& c : cases) {
    std::size_t before = server.requestsTo("POST", "/container-apps/ai-chat").size();
    RunResult r = shell(c.line + "\n");
    std::string out = afterBanner(r);
    std::size_t sent = server.requestsTo("POST", "/container-apps/ai-chat").size() - before;
    EXPECT_EQ(sent, c.question ? 1u : 0u) << c.line;
    EXPECT_EQ(out.find("💡 Không tìm thấy lệnh. Gửi cho AI...") != std::string::npos, c.question) << c.line;
    EXPECT_EQ(out.find("Xin chào từ AI") != std::string::npos, c.question) << c.line << out;
    EXPECT_EQ(out.find("✗ Lệnh không tồn tại: ") != std::string::npos, !c.question) << c.line;
  }
  // "help" decides the line, whatever follows.
  RunResult help = shell("help me deploy\n");
  EXPECT_NE(help.out.find("  Deploy & Push\n"), std::string::npos);
}

TEST_F(ShellE2E, BangRunsALocalCommandAndSendsNothing) {
  loggedIn();
  project.write("marker-file.txt", "x");
  RunResult r = shell("!ls\n! \n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  marker-file.txt\n"), std::string::npos) << r.out;
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ShellE2E, RunWordsWithoutSuggestionsWarn) {
  RunResult r = shell("y\n/run 2\n");
  EXPECT_EQ(afterBanner(r), kPrompt + "  ⚠ Không có lệnh nào để chạy\n" + kPrompt +
                                "  ⚠ Không có lệnh nào để chạy\n" + kPrompt + "\n");
}

TEST_F(ShellE2E, AChatReadsTheLinesAfterItAndItsQuitWordEndsTheProcess) {
  loggedIn();
  // The chat reads on from the shell's input (nothing the shell buffered is lost), so "/help"
  // reaches the chat; "exit" there ends the whole process: "version" never runs.
  RunResult r = shell("chat\n/help\nexit\nversion\n");
  EXPECT_EQ(r.exitCode, 0);
  std::string out = afterBanner(r);
  EXPECT_NE(out.find("Kest AI — DevOps Assistant"), std::string::npos) << out;
  EXPECT_NE(out.find("Chạy lệnh AI gợi ý (tất cả)"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(kGoodbye)) << out;
  EXPECT_EQ(out.find(kVersionText), std::string::npos);
  EXPECT_EQ(out.find(kPrompt, 1), std::string::npos) << "the shell prompted again:\n" << out;
}

TEST_F(ShellE2E, AChatThatReachesTheEndOfInputReturnsToTheShell) {
  loggedIn();
  RunResult r = shell("ai\n");
  EXPECT_EQ(r.exitCode, 0);
  // The chat's prompt met the end of input; the shell's own prompt then meets it too.
  EXPECT_TRUE(r.out.ends_with("\n  You › " + kPrompt + "\n")) << r.out;
}

// A command that shows whether the shell process (the parent of the bash that runs it) has
// libedit mapped: "EDITOR-0" when not, the number of its mappings otherwise.
const std::string kEditorProbe = "!echo EDITOR-$(grep -c 'libedit\\.so' /proc/$PPID/maps)";

TEST_F(ShellE2E, PipedInputNeverLoadsTheLineEditor) {
  RunResult r = shell(kEditorProbe + "\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\n  EDITOR-0\n"), std::string::npos) << r.out;
  struct stat st {};
  EXPECT_NE(::stat(home.file(".kest/history").c_str(), &st), 0) << "a history was written";
}

TEST_F(ShellE2E, AtATerminalLinesAreEditedAndKeptInTheHistory) {
  testing::PtyOptions o;
  o.env = environment();
  o.env["TERM"] = "xterm";
  o.cwd = project.path();
  o.steps = {
      // Ctrl-A to the line's start, Ctrl-D deletes the "x" under the cursor.
      {"kest ›", "xversion\x01\x04\r", true},
      {kVersionText, ""},
      {"kest ›", "\x10\r", true},  // Ctrl-P: the line before, again
      {kVersionText, ""},
      {"kest ›", "CHẠY\r", true},  // multibyte input survives the editor
      {"Không có lệnh nào để chạy", ""},
      {"kest ›", kEditorProbe + "\r", true},
      {"✓ OK", ""},
      {"kest ›", "\x04", true},  // Ctrl-D on an empty line ends the shell
  };
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_EQ(r.stepsDone, o.steps.size()) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string screen = testing::withUnixLineEnds(r.output);
  auto versions = screen.find("kest-container " + kVersionText);
  ASSERT_NE(versions, std::string::npos) << screen;
  EXPECT_NE(screen.find("kest-container " + kVersionText, versions + 1), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Lệnh không tồn tại"), std::string::npos) << screen;
  EXPECT_TRUE(std::regex_search(screen, std::regex("\n  EDITOR-[1-9]"))) << screen;
  // The prompt "  kest › " is nine columns: Ctrl-A moves to column 10 (the colour codes around
  // "kest ›" take none), not to where counting their bytes would put it.
  EXPECT_NE(r.output.find("\033[10G"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\033[19G"), std::string::npos) << r.output;

  struct stat st {};
  ASSERT_EQ(::stat(home.file(".kest/history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(home.file(".kest/history"));
  std::stringstream history;
  history << in.rdbuf();
  EXPECT_NE(history.str().find("\nversion\n"), std::string::npos) << history.str();
}

// Ctrl-C in the shell abandons the line or stops what runs, and the prompt comes back; with the
// line editor (TERM=xterm) and with the plain reader (TERM=dumb).
TEST_F(ShellE2E, CtrlCAtThePromptAndDuringLogsFollowGoesBackToThePrompt) {
  loggedIn();
  for (const std::string term : {"xterm", "dumb"}) {
    testing::PtyOptions o;
    o.env = environment();
    o.env["TERM"] = term;
    o.cwd = project.path();
    // The editor reads with echo off: typing before it has taken the terminal would be echoed
    // (and a Ctrl-D read) by the terminal itself.
    const bool editor = term == "xterm";
    o.steps = {
        {"kest ›", "xyz", editor},
        {"xyz", "\x03"},
        {"^C", ""},
        {"kest ›", "logs -f api\r", editor},
        {"started", "\x03", false, std::chrono::milliseconds(300)},
        {"kest ›", "version\r", editor},
        {kVersionText, ""},
        {"kest ›", "\x04", editor},
    };
    testing::PtyResult r = testing::runInPty(o);
    ASSERT_EQ(r.stepsDone, o.steps.size()) << term << ": " << r.error << "\n" << r.output;
    EXPECT_EQ(r.exitCode, 0) << term << "\n" << r.output;
    EXPECT_EQ(r.output.find("Lệnh không tồn tại"), std::string::npos) << term << "\n" << r.output;
    EXPECT_EQ(r.output.find("✕"), std::string::npos) << term << "\n" << r.output;
    EXPECT_GE(server.requestsTo("GET", "/container-apps/a1/logs").size(), 1u) << term;
  }
}

TEST_F(ShellE2E, CtrlCStopsAChatsCommandAndTheChatGoesOn) {
  loggedIn();
  testing::PtyOptions o;
  o.env = environment();
  o.env["TERM"] = "xterm";
  o.cwd = project.path();
  o.steps = {
      {"kest ›", "chat\r", true},
      {"You ›", "!sleep 30\r", true},
      {"sleep 30", "\x03", false, std::chrono::milliseconds(300)},
      {"Đã dừng lệnh (Ctrl-C)", ""},
      {"You ›", "\x04", true},  // Ctrl-D leaves the chat for the shell
      {"kest ›", "version\r", true},
      {kVersionText, ""},
      {"kest ›", "\x04", true},
  };
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_EQ(r.stepsDone, o.steps.size()) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(ShellE2E, TabCompletesCommandsAndAppNames) {
  loggedIn();
  testing::PtyOptions o;
  o.env = environment();
  o.env["TERM"] = "xterm";
  o.cwd = project.path();
  o.steps = {
      {"kest ›", "vers\t\r", true},
      {kVersionText, ""},
      {"kest ›", "logs a\t\r", true},
      {"started", ""},
      {"kest ›", "info a\t\r", true},  // the app names are asked for once
      {"api", ""},
      {"kest ›", "\x04", true},
  };
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_EQ(r.stepsDone, o.steps.size()) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> searches;
  for (const auto& request : server.requestsTo("GET", "/container-apps")) searches.push_back(request.query);
  EXPECT_EQ(searches, (std::vector<std::string>{"", "search=api", "search=api"})) << r.output;
}

// Outside the shell Ctrl-C ends `logs -f` as its way to stop: status 0, the line ended.
TEST_F(ShellE2E, LogsFollowEndsWithStatusZeroAtCtrlC) {
  loggedIn();
  testing::PtyOptions o;
  o.args = {"logs", "-f", "api"};
  o.env = environment();
  o.env["TERM"] = "xterm";
  o.steps = {{"started", "\x03", false, std::chrono::milliseconds(300)}};
  testing::PtyResult r = testing::runInPty(o);
  ASSERT_EQ(r.stepsDone, o.steps.size()) << r.error << "\n" << r.output;
  EXPECT_FALSE(r.timedOut) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(testing::withUnixLineEnds(r.output).ends_with("\n")) << r.output;
}

}  // namespace
}  // namespace kest
