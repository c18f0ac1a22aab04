// The interactive shell run in-process: built-in words, running suggestions left by a chat, the
// question route, and how the loop ends.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/command_table.h"
#include "cli/parse.h"
#include "config/config.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "loopback_server.h"
#include "shell/shell.h"
#include "shell/shell_banner.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

// Starts with its own line end, so a line that prints nothing shows up in the expected strings as
// two prompts back to back.
const std::string kPrompt = "\n  kest › ";
const std::string kNoSuggestions = "  ⚠ Không có lệnh nào để chạy\n";

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(home());
    fresh();
  }
  // A new screen, input and process log (the session is kept).
  void fresh() {
    worldPtr = std::make_unique<testing::FakeWorld>();
    world().env.vars["HOME"] = home();
    world().ctx.cwd = root;
  }
  testing::FakeWorld& world() { return *worldPtr; }
  void writeConfig(const std::string& text) {
    fs::create_directories(home() + "/.kest");
    std::ofstream(home() + "/.kest/config.json") << text;
  }
  // Runs the shell over the given input; returns what it printed after the banner.
  std::string shell(const std::string& input) {
    world().term.input = input;
    runShell(world().ctx, session, commandTable());
    std::string out = world().out();
    auto first = out.find(kPrompt);
    EXPECT_NE(first, std::string::npos) << out;
    return first == std::string::npos ? out : out.substr(first);
  }
  // The command lines handed to bash, in order.
  Words ranCommands() {
    Words lines;
    for (const auto& call : world().procs.calls) {
      if (call.argv.size() == 3 && call.argv[0] == "bash" && call.argv[1] == "-c")
        lines.push_back(call.argv[2]);
    }
    return lines;
  }

  // The home lies beside the working directory, not inside it: a chat in a folder that holds the
  // home has no sandbox to run the assistant's commands in.
  std::string home() const { return homeDir.path() + "/home"; }
  testing::TempDir scratch;
  testing::TempDir homeDir;
  std::string root;
  std::unique_ptr<testing::FakeWorld> worldPtr;
  Session session;
};

TEST_F(ShellTest, RunWordsRunEverySuggestionOnceThenTheListIsEmpty) {
  // "CHẠY" lower-cases to the run word only with Unicode case mapping.
  for (const std::string word : {"y", "YES", "ok", "Run", "chạy", "CHẠY", "y please"}) {
    fresh();
    session.suggestedCmds = {"ls -la", "docker ps"};
    // The word is typed twice: the first one uses up the list, the second has to meet it empty.
    std::string out = shell(word + "\n" + word + "\n");
    EXPECT_EQ(ranCommands(), (Words{"ls -la", "docker ps"})) << word;
    EXPECT_TRUE(session.suggestedCmds.empty()) << word;
    // The second run word finds nothing left; nothing asks for confirmation, nothing reaches the AI.
    EXPECT_NE(out.find(kPrompt + kNoSuggestions + kPrompt + "\n"), std::string::npos) << word << out;
    EXPECT_EQ(out.find("[y/N]"), std::string::npos) << word;
  }
}

TEST_F(ShellTest, RunWordsRunWhatTheUserChoseButDangerousOnesAskOnATerminal) {
  // One dangerous command, one that changes files and one that only reads. Without a terminal the
  // first two are held back; on a terminal only the dangerous one asks.
  session.suggestedCmds = {"rm -rf ./build", "mv a b", "ls"};
  std::string out = shell("y\n");
  // Piped input: only the read-only command runs, the rest is listed.
  EXPECT_EQ(ranCommands(), Words{"ls"});
  EXPECT_NE(out.find("  ⚠ 2 lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):\n"
                     "    • rm -rf ./build\n    • mv a b\n"),
            std::string::npos)
      << out;

  fresh();
  world().term.inIsTerminal = true;
  session.suggestedCmds = {"rm -rf ./build", "mv a b"};
  // The "n" answers the question about rm and is not read as a shell line. "mv a b" then runs
  // without a question, since typing "y" already chose it.
  out = shell("y\nn\n");
  EXPECT_EQ(ranCommands(), Words{"mv a b"});
  // Input is not echoed into the fake output, so the skip message follows the question directly.
  EXPECT_NE(out.find("\n  ⚠ CẢNH BÁO Lệnh nguy hiểm: rm -rf ./build\n  Chạy? [y/N]:   ↩ Bỏ qua\n"),
            std::string::npos)
      << out;
}

TEST_F(ShellTest, SlashRunChoosesByNumberAndKeepsTheList) {
  struct Case {
    std::string line;
    Words ran;
  };
  const Words all{"echo one", "echo two", "echo three"};
  const std::vector<Case> cases = {
      {"/run 2", {"echo two"}},  {"/run 3x", {"echo three"}},  // the number is read from the word's start
      {"/run +1", {"echo one"}}, {"/run", all},
      {"/run all", all},         {"/run ALL", all},
      {"/RUN 2", {"echo two"}},  {"/running 1", {"echo one"}},  // any first word that begins with /run
  };
  for (const auto& c : cases) {
    fresh();
    session.suggestedCmds = all;
    EXPECT_EQ(shell(c.line + "\n").find("Không hợp lệ"), std::string::npos) << c.line;
    EXPECT_EQ(ranCommands(), c.ran) << c.line;
    EXPECT_EQ(session.suggestedCmds, all) << c.line;
  }
}

// A number out of range (or no number) chooses nothing: one red line, nothing runs, the list
// stays for the next try.
TEST_F(ShellTest, SlashRunRefusesANumberOutOfRange) {
  const Words all{"echo one", "echo two", "echo three"};
  for (const std::string line :
       {"/run 4", "/run 9", "/run 0", "/run -1", "/run two", "/run +", "/run 99999999999999999999999"}) {
    fresh();
    session.suggestedCmds = all;
    EXPECT_EQ(shell(line + "\n"), kPrompt + "  ✗ Không hợp lệ. Có 3 lệnh (1-3)\n" + kPrompt + "\n") << line;
    EXPECT_TRUE(world().procs.calls.empty()) << line;
    EXPECT_EQ(session.suggestedCmds, all) << line;
  }
}

TEST_F(ShellTest, SlashRunWithoutSuggestionsWarns) {
  EXPECT_EQ(shell("/run 1\n"), kPrompt + kNoSuggestions + kPrompt + "\n");
  EXPECT_TRUE(world().procs.calls.empty());
}

TEST_F(ShellTest, BangRunsTheRestLocallyWithoutADangerCheck) {
  session.suggestedCmds = {"docker ps"};
  // Blanks around the command are trimmed, so the first line hands bash "rm -rf ./tmp". The other
  // two lines have nothing after the "!" and start no process, which leaves exactly one call.
  std::string out = shell("!  rm -rf ./tmp  \n!\n!   \n");
  ASSERT_EQ(world().procs.calls.size(), 1u);
  EXPECT_EQ(world().procs.calls[0].argv, (Words{"bash", "-c", "rm -rf ./tmp"}));
  // With null input the program cannot swallow the lines that the shell has still to read.
  EXPECT_EQ(world().procs.calls[0].input, ProcessSpec::Input::Null);
  EXPECT_EQ(session.suggestedCmds, Words{"docker ps"});
  // The process is faked and the input is not echoed, so this text can only come from the shell,
  // which shows the command it runs.
  EXPECT_NE(out.find("rm -rf ./tmp"), std::string::npos);
}

TEST_F(ShellTest, HelpWordsPrintTheShellHelp) {
  testing::FakeWorld reference;
  // The expected text is printed into a separate world, so this test checks only that the words
  // lead to the help. Its wording is pinned by ShellHelpText.
  printShellHelp(reference.ctx);
  for (const std::string line : {"help", "?", "HELP me deploy"}) {
    fresh();
    EXPECT_EQ(shell(line + "\n"), kPrompt + reference.out() + kPrompt + "\n") << line;
  }
}

TEST_F(ShellTest, ShellHelpText) {
  // No colour is switched on here, so the text is compared character by character, column padding
  // included, without escape sequences.
  printShellHelp(world().ctx);
  EXPECT_EQ(world().out(),
            "\n"
            "  Deploy & Push\n"
            "    deploy           Build & deploy dự án lên cloud\n"
            "    push             Rebuild & push code mới\n"
            "    analyze          AI phân tích & tạo Dockerfile\n"
            "\n"
            "  App Management\n"
            "    apps             Danh sách apps\n"
            "    info  [app]      Chi tiết app\n"
            "    logs  [app]      Xem logs\n"
            "    status [app]      Trạng thái & metrics\n"
            "    restart [app]   Restart app\n"
            "    start   [app]   Start app\n"
            "    stop    [app]   Dừng app\n"
            "    open    [app]   Mở trong browser\n"
            "\n"
            "  Config\n"
            "    env             Quản lý env vars\n"
            "    scale   N [app]   Scale replicas\n"
            "    domain          Quản lý domain\n"
            "    upgrade         Nâng/hạ gói\n"
            "\n"
            "  AI & Account\n"
            "    chat             💬 Chat với Kest AI\n"
            "    balance          Số dư tài khoản\n"
            "    topup            Nạp tiền QR\n"
            "    plans            Xem gói dịch vụ\n"
            "\n"
            "  System\n"
            "    doctor           Kiểm tra môi trường\n"
            "    update           Cập nhật CLI\n"
            "    version          Xem phiên bản\n"
            "    clear            Xóa màn hình\n"
            "    exit             Thoát shell\n"
            "\n");
}

TEST_F(ShellTest, ColouredPromptHelpAndBanner) {
  world().ctx.color = true;
  writeConfig(R"({"token":"tok","email":"me@kest.vn"})");
  world().term.input = "help\n";
  // Called directly because shell() cuts off the banner, and the banner is part of what is checked
  // here.
  runShell(world().ctx, session, commandTable());
  std::string out = world().out();
  EXPECT_NE(out.find("\n  \033[36mkest ›\033[0m "), std::string::npos);
  // The colour codes enclose the words and leave the padding outside, so the columns line up as
  // they do in plain text.
  EXPECT_NE(out.find("    \033[36minfo\033[0m  \033[90m[app]\033[0m      Chi tiết app\n"), std::string::npos);
  EXPECT_NE(out.find("\n\033[1m  System\033[0m\n"), std::string::npos);
  EXPECT_NE(out.find("  │   \033[36m☁\033[0m  \033[1mKest Container — Interactive Shell\033[0m         │\n"),
            std::string::npos);
  EXPECT_NE(out.find("  \033[32m●\033[0m Đã đăng nhập: me@kest.vn\n"), std::string::npos);
  EXPECT_NE(out.find("  \033[90m📁\033[0m \033[90m" + root + "\033[0m\n"), std::string::npos);
}

TEST_F(ShellTest, ClearShowsTheLoginStateOfTheShellsStart) {
  std::string before = [&] {
    testing::FakeWorld w;
    w.env.vars["HOME"] = home();
    w.ctx.cwd = root;
    printShellBanner(w.ctx, Config{});
    return w.out();
  }();
  // A configuration written while the shell runs (as login does) is not shown by clear.
  world().procs.handler = [&](const ProcessSpec&) {
    writeConfig(R"({"token":"tok","email":"me@kest.vn"})");
    return ProcessResult{true, 0, 0, "", ""};
  };
  std::string out = shell("!true\ncls\n");
  EXPECT_NE(out.find("\033[H\033[2J" + before + kPrompt), std::string::npos) << out;
  EXPECT_EQ(out.find("Đã đăng nhập"), std::string::npos);
}

TEST_F(ShellTest, QuitWordsSayGoodbyeAndLeave) {
  for (const std::string word : {"exit", "quit", "Q", "EXIT now"}) {
    fresh();
    // "version" is still waiting in the input. The exact comparison shows that nothing is read or
    // printed after the goodbye.
    EXPECT_EQ(shell(word + "\nversion\n"), kPrompt + "\n  👋 Tạm biệt!\n\n") << word;
  }
}

TEST_F(ShellTest, EndOfInputEndsWithALineEndAndDropsAnUnfinishedLine) {
  EXPECT_EQ(shell(""), kPrompt + "\n");
  fresh();
  // Four lines give four prompts. The first three contain no words: empty, blanks only, and an
  // empty pair of quotes. The last has no line end, so "echo hi" must not run.
  EXPECT_EQ(shell("\n   \n\"\"\n!echo hi"), kPrompt + kPrompt + kPrompt + kPrompt + "\n");
  EXPECT_TRUE(world().procs.calls.empty());
}

TEST_F(ShellTest, ALoopStopsWhenTheSessionAsksToQuit) {
  // A chat's quit word sets the flag and returns; the shell must not read another line.
  session.quitRequested = true;
  world().term.input = "!echo never\n";
  // shell() would report a failure here, since it expects at least one prompt and this loop must
  // end before printing one.
  runShell(world().ctx, session, commandTable());
  EXPECT_TRUE(world().procs.calls.empty());
  EXPECT_EQ(world().out().find(kPrompt), std::string::npos);
}

TEST_F(ShellTest, UnknownCommandLines) {
  // "How" is a question word, but with nothing after it the line counts as a command, reported in
  // lower case. "foo bar baz" stays below the four words that make a question, and only its first
  // word is named.
  EXPECT_EQ(shell("frobnicate\nHow\nfoo bar baz\n"),
            kPrompt + "  ✗ Lệnh không tồn tại: frobnicate\n  Gõ help để xem danh sách lệnh\n" +  //
                kPrompt + "  ✗ Lệnh không tồn tại: how\n  Gõ help để xem danh sách lệnh\n" +     //
                kPrompt + "  ✗ Lệnh không tồn tại: foo\n  Gõ help để xem danh sách lệnh\n" + kPrompt + "\n");
}

TEST_F(ShellTest, AQuestionWithoutATokenPrintsOnlyTheHint) {
  // The endpoint is set and the token is not, so only the missing token can stop the question.
  writeConfig(R"({"api_endpoint":"http://127.0.0.1:9/api"})");
  EXPECT_EQ(shell("what is this\n"), kPrompt + "\n  💡 Không tìm thấy lệnh. Gửi cho AI...\n" + kPrompt + "\n");
}

// The shell runs the commands of the table it is handed, and nothing else: a table of two
// commands whose actions record what they were given (and ping's -n).
const Flag<int> countFlag{"count", 'n', "count", 1};

class TwoCommandTable : public CommandTable {
 public:
  TwoCommandTable() {
    auto record = [this](Context&, Session& session, const Words& words) {
      calls.push_back(words);
      counts.push_back(session.flags.get(countFlag));
      return Outcome::Ok;
    };
    root_.use = "tool";
    root_.children = {
        {.use = "ping", .aliases = {"p"}, .shortHelp = "ping", .flags = {&countFlag}, .action = record},
        {.use = "grp",
         .shortHelp = "group",
         .children = {{.use = "sub", .shortHelp = "sub", .action = record}}},
    };
  }
  const CommandDefinition& root() const override { return root_; }
  std::string helpText(const CommandDefinition& command) const override {
    return "help of " + command.name() + "\n";
  }
  std::string usageText(const CommandDefinition&) const override { return {}; }
  const CommandDefinition* lookup(const Words&) const override { return nullptr; }
  ParseResult parse(const Words& args, Session& session) const override {
    return parseCommandLine(root_, args, session);
  }
  std::string completionScript(Shell) const override { return {}; }

  // Each run of an action adds one entry to both vectors, so calls[i] and counts[i] belong to the
  // same line.
  std::vector<Words> calls;
  std::vector<int> counts;

 private:
  CommandDefinition root_;
};

TEST_F(ShellTest, RunsTheCommandsOfTheTableItIsHanded) {
  TwoCommandTable table;
  // "-x" is unknown to ping, so the first line runs nothing. "p" reaches ping by its alias, and
  // after "--" the word "-e" is an ordinary argument.
  world().term.input = "ping a -x b\np c\ngrp\ngrp sub d -- -e\nversion\n";
  runShell(world().ctx, session, table);
  EXPECT_EQ(table.calls, (std::vector<Words>{{"c"}, {"d", "-e"}}));
  std::string out = world().out();
  EXPECT_NE(out.find(kPrompt + "help of grp\n" + kPrompt), std::string::npos) << out;
  EXPECT_NE(out.find("  ✗ Lệnh không tồn tại: version\n"), std::string::npos) << out;
}

// Typed flags are read as the command line reads them, for their line only; a refused one is a
// red line and the shell goes on. The program's own name in front changes nothing.
TEST_F(ShellTest, TypedFlagsHoldForTheirLineOnly) {
  TwoCommandTable table;
  session.flags.set(countFlag, 7);  // the session's value, as the command line gave it
  world().term.input =
      "ping a -n 3 b\n"
      "p c\n"
      "ping --bogus\n"
      "ping -n x\n"
      "tool p --count=2 d\n"
      "ping -h\n"
      "grp sub -x\n"
      "ping e\n";
  runShell(world().ctx, session, table);
  EXPECT_EQ(table.calls, (std::vector<Words>{{"a", "b"}, {"c"}, {"d"}, {"e"}}));
  // The lines with a typed count see 3 and 2; those without fall back to the session's 7, even
  // right after a line that set another value.
  EXPECT_EQ(table.counts, (std::vector<int>{3, 7, 2, 7}));
  EXPECT_EQ(session.flags.get(countFlag), 7);
  std::string out = world().out();
  EXPECT_NE(out.find(kPrompt + "  ✗ Tham số không hợp lệ: unknown flag: --bogus\n" + kPrompt),
            std::string::npos)
      << out;
  // Only the start of the message is compared; the reason that follows the colon is left open.
  EXPECT_NE(out.find("  ✗ Tham số không hợp lệ: invalid argument \"x\" for \"-n, --count\" flag: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(kPrompt + "help of ping\n" + kPrompt), std::string::npos) << out;
  EXPECT_NE(out.find(kPrompt + "  ✗ Tham số không hợp lệ: unknown shorthand flag: 'x' in -x\n"),
            std::string::npos)
      << out;
}

// A line goes through the command line's parser: its argument rule holds in the shell too, so
// a command never runs without the words it needs (scale without a count, domain add without a
// domain), nor with words it takes none of; the shell then goes on.
TEST_F(ShellTest, TheArgumentRulesOfTheCommandLineHold) {
  testing::writeLoggedInConfig(home());
  auto http = std::make_shared<testing::FakeTransport>();
  const std::string refused = "  ✗ Tham số không hợp lệ: ";
  struct Case {
    std::string line;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"scale", "accepts between 1 and 2 arg(s), received 0"},
           {"SCALE 2 api extra", "accepts between 1 and 2 arg(s), received 3"},
           {"scale -- 2 api x", "accepts between 1 and 2 arg(s), received 3"},
           {"domain add", "accepts between 1 and 2 arg(s), received 0"},
           {"env set", "requires at least 1 arg(s), only received 0"},
           {"info a b", "accepts at most 1 arg(s), received 2"},
           {"completion bash now", "unknown command \"now\" for \"kest-container completion bash\""},
           {"terminal a b -- ls", "accepts at most 1 arg(s), received 2"},
       }) {
    fresh();
    world().ctx.http = http;
    EXPECT_EQ(shell(c.line + "\n"), kPrompt + refused + c.refusal + "\n" + kPrompt + "\n") << c.line;
    EXPECT_TRUE(http->requests.empty()) << c.line;
  }
}

// The question route against a scripted AI endpoint on a loopback port.
class ShellQuestionTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because writeConfig() and the package.json below need root.
    ShellTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // server.
    ASSERT_TRUE(server.started()) << server.error();
    writeConfig(R"({"api_endpoint":")" + server.url() + R"(/api","token":"tok"})");
    // Lies in the shell's working directory, so the context collected for a question has a file
    // name to show.
    std::ofstream(root + "/package.json") << R"({"name":"demo"})";
    // Holds a bash block, so the tests can tell whether a command in an answer is run or kept as a
    // suggestion.
    std::string answer = "Chạy lệnh này:\n```bash\ndocker ps\n```";
    server.on(
        "POST", "/api/container-apps/ai-chat",
        testing::ScriptedReply{200,
                               "data: " + json{{"choices", {{{"delta", {{"content", answer}}}}}}}.dump() +
                                   "\n\ndata: [DONE]\n\n",
                               "text/event-stream"});
  }
  std::vector<json> sentBodies() const {
    std::vector<json> bodies;
    for (const auto& r : server.requestsTo("POST", "/api/container-apps/ai-chat")) {
      // With exceptions off, a malformed body becomes a discarded value. It still counts as a
      // request and then fails the comparison.
      bodies.push_back(json::parse(r.body, nullptr, false));
    }
    return bodies;
  }
  testing::LoopbackServer server;
};

TEST_F(ShellQuestionTest, EachQuestionTravelsAloneAndLeavesNoSuggestions) {
  session.suggestedCmds = {"echo earlier"};
  // The first two lines are questions. "foo bar" has two words and no question mark, so it must
  // not reach the server. The first word is sent in lower case, "What" as "what".
  std::string out = shell("What  is  kest?\nwhy?\nfoo bar\n");
  auto bodies = sentBodies();
  ASSERT_EQ(bodies.size(), 2u) << out;
  // The typed words joined by single blanks (the line was split into words).
  EXPECT_EQ(bodies[0]["messages"], json::parse(R"([{"role":"user","content":"what is kest?"}])"));
  // Holds the second question alone: neither the first question nor its answer is sent along as
  // history.
  EXPECT_EQ(bodies[1]["messages"], json::parse(R"([{"role":"user","content":"why?"}])"));
  // A freshly collected context goes with each question.
  ASSERT_TRUE(bodies[0]["context"].is_array()) << bodies[0].dump();
  EXPECT_NE(bodies[0]["context"].dump().find("package.json"), std::string::npos);
  // The answer is shown, its command neither run nor kept.
  EXPECT_NE(out.find("docker ps"), std::string::npos);
  EXPECT_TRUE(world().procs.calls.empty());
  EXPECT_EQ(session.suggestedCmds, Words{"echo earlier"});
  EXPECT_NE(out.find("\n  💡 Không tìm thấy lệnh. Gửi cho AI...\n\n"), std::string::npos);
  EXPECT_NE(out.find("  ✗ Lệnh không tồn tại: foo\n"), std::string::npos);
}

}  // namespace
}  // namespace kest
