// The chat command in-process: one question with its follow-up loop, and the interactive chat
// with its slash commands, run words and "!" commands.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_chat_fixture.h"
#include "cli/execute.h"
#include "run_command.h"

namespace kest {
namespace {

using Strings = std::vector<std::string>;

// The expected screens are built by joining these pieces, so their line breaks count: the header
// brings its own blank line at the end, and whatever follows it starts directly.
const std::string kHeader =
    "\n  ╔══════════════════════════════════════════════════╗\n"
    "  ║  🤖  Kest AI — DevOps Assistant          ║\n"
    "  ╚══════════════════════════════════════════════════╝\n\n";
// This is the wording for a sandbox that limits both network and writes;
// TheWelcomeLineSaysWhichProtectionIsInForce spells out the other two. Tests that compare the
// start of the screen therefore depend on the sandbox support the fixture's world reports.
const std::string kWelcome =
    "  AI tự chạy lệnh chỉ đọc trong sandbox (không mạng, chỉ ghi vào thư mục tạm), lệnh khác sẽ hỏi trước "
    "(mặc định BẬT)\n"
    "  /auto tắt tự động · !cmd chạy trực tiếp · /help xem lệnh\n";
// The prompt opens with a line break of its own, so output that ends its line is followed by a
// blank line before the next prompt.
const std::string kPrompt = "\n  You › ";

class ChatCommandTest : public testing::AIChatFixture {
 protected:
  // Replaces the typed input, one line per "\n", but clears neither the screen nor the session.
  // Suggestions and the auto-execute switch carry over to a second call, and a test that compares
  // the whole screen twice must clear stdoutText itself.
  void chat(const Strings& words, const std::string& input = "") {
    world.term.input = input;
    testing::runCommand(world.ctx, session, "chat", words);
  }
  // How many times `text` appears on the screen.
  size_t count(const std::string& text) const {
    size_t n = 0;
    // The search moves on by one character after a hit, so overlapping matches count separately.
    for (size_t at = out().find(text); at != std::string::npos; at = out().find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(ChatCommandTest, WithoutATokenNothingHappensButTheLine) {
  // Overwrites the fixture's config with one that has an endpoint but no token. The stream is a
  // temporary, so the file is closed at the end of this statement, before the chat reads it.
  std::ofstream(root + "/home/.kest/config.json") << R"({"api_endpoint":")" + server.url() + R"("})";
  chat({"hi"}, "y\n");
  EXPECT_EQ(out(), "Chưa đăng nhập. Chạy: kest-container login\n");
  EXPECT_EQ(server.requestCount(), 0u);
}

// The words of the command line are joined with single blanks into one message. The comparison
// covers the entire screen, so it also proves that no welcome text and no follow-up prompt appears
// when the answer proposes nothing.
TEST_F(ChatCommandTest, OneQuestionWithoutProposalsReturnsAfterTheAnswer) {
  queue({"Chào bạn, tôi giúp được gì?"});
  chat({"fix", "lỗi", "build"}, "never read\n");
  EXPECT_EQ(out(), kHeader + "  You: fix lỗi build\n\n  AI › Chào bạn, tôi giúp được gì?\n\n");
  EXPECT_EQ(sent(0), (Conversation{{"user", "fix lỗi build"}}));
  auto request = server.requestsTo("POST", "/container-apps/ai-chat").at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  // The project's context goes with it: package.json and the listing.
  EXPECT_NE(request.body.find(R"({"name":"package.json","content":"{\"name\":\"shop\"}"})"),
            std::string::npos);
  // The listing travels as another file entry whose name is the directory's and whose content is
  // the file names. A project with just package.json thus sends two entries, the number `/context`
  // reports further down.
  EXPECT_NE(request.body.find(R"({"name":"Directory: shop","content":"package.json"})"), std::string::npos);
}

// --output json: the answer and the commands it proposes, nothing run, even in auto-execute
// mode; the streamed answer goes to standard error.
TEST_F(ChatCommandTest, OneQuestionInJsonGivesTheAnswerAndRunsNothing) {
  // Precondition of the test: with auto-execute off, an empty `ran` would say nothing about the
  // JSON mode.
  ASSERT_TRUE(session.autoExecute);
  const std::string answer = "Xem file:\n```bash\nls -la\n```\n";
  queue({answer});
  // A yes is waiting on the input, so a follow-up loop started by mistake would run `ls -la` and
  // fail the checks on the runs.
  world.term.input = "y\n";
  // Colour is switched on so that the search for an escape character at the end means something:
  // JSON output has to stay plain even then.
  world.ctx.color = true;
  EXPECT_EQ(execute(world.ctx, session, {"chat", "liệt", "kê", "-o", "json"}), 0);
  // Parsing takes the whole of standard output; a stray notice before or after the document makes
  // it throw and fails the test.
  const nlohmann::json doc = nlohmann::json::parse(out());
  EXPECT_EQ(doc, (nlohmann::json{{"answer", answer}, {"commands", nlohmann::json::array({"ls -la"})}}));
  EXPECT_TRUE(world.procs.calls.empty());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(aiRequests(), 1u);
  EXPECT_NE(world.term.stderrText.find("AI › Xem file:"), std::string::npos);
  EXPECT_EQ(out().find('\x1b'), std::string::npos);
}

TEST_F(ChatCommandTest, StatusesOfTheChat) {
  // Status 4 stands for a login problem, whether the token is absent or the server answers 401;
  // the other failures give 1. `arrange` brings the failure about just before the run.
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::function<void()> arrange;
    int status;
  } cases[] = {
      {"quota", {"chat", "hi"}, [&] { quota = true; }, 1},
      {"quota, json", {"chat", "hi", "-o", "json"}, [&] { quota = true; }, 1},
      {"no token",
       {"chat", "hi"},
       [&] {
         std::ofstream(root + "/home/.kest/config.json") << R"({"api_endpoint":")" + server.url() + R"("})";
       },
       4},
      {"token refused",
       {"chat", "hi"},
       [&] {
         server.on("POST", "/container-apps/ai-chat",
                   testing::ScriptedReply{401, R"({"message":"Unauthenticated."})"});
       },
       4},
      {"interactive chat, json", {"chat", "-o", "json"}, [] {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The set-up is repeated by hand for each row, because rows change the config file and the
    // server's replies. It has to come before `arrange`, whose changes it could otherwise undo.
    SetUp();
    c.arrange();
    world.term.stdoutText.clear();
    world.term.stderrText.clear();
    Session fresh;
    EXPECT_EQ(execute(world.ctx, fresh, c.args), c.status) << out() << world.term.stderrText;
    // A failed JSON run leaves standard output empty, so a script does not take an error message
    // for a document.
    if (c.args.back() == "json") {
      EXPECT_EQ(out(), "");
    }
    // The quota switch is put back here by hand; left on, it would decide the result of the rows
    // after it.
    quota = false;
  }
}

// With auto-execute on, `ls -la` runs without a question and its output goes back as a user turn.
// The second answer proposes nothing, so the loop asks for input, reads "n" and leaves the second
// input line alone.
TEST_F(ChatCommandTest, OneQuestionRunsTheProposalAndReportsItThenLeavesOnN) {
  queue({"Xem file:\n```bash\nls -la\n```\n", "Mọi thứ ổn."});
  chat({"liệt", "kê"}, "n\nnot read\n");
  EXPECT_EQ(ran, Strings{"ls -la"});
  ASSERT_EQ(aiRequests(), 2u);
  EXPECT_EQ(sent(1).back().content,
            "Tôi đã chạy lệnh, kết quả:\n```\n$ ls -la\nout of ls -la\n\n\n```\n"
            "Phân tích kết quả và cho tôi bước tiếp theo.");
  // Three turns: the question, the answer with the proposal, and the report of the run.
  EXPECT_EQ(sent(1).size(), 3u);
  EXPECT_EQ(count(kPrompt), 1u);  // the follow-up loop asked once, then "n" left it
  // Leaving the follow-up loop just ends the line; the goodbye of the interactive chat does not
  // appear.
  EXPECT_TRUE(out().ends_with(kPrompt + "\n"));
}

// The four answers replace the list in turn: two commands, then `docker ps -a`, then `git log -1`,
// then nothing. "OK" therefore runs `git log -1`, and its report is the fourth request. The blank
// line sends nothing, "!echo hi" runs without a request, and "q" leaves.
TEST_F(ChatCommandTest, FollowUpLoopListsProposalsAndKnowsItsOwnWords) {
  session.autoExecute = false;
  queue({"Thử `docker ps` và `git status`", "Vậy `docker ps -a`", "Hoặc `git log -1`", "Ổn."});
  chat({"docker"}, "fix đi\n/help\nOK\n  \n/run 9\n!echo hi\nq\n");
  // "fix đi" and "/help" went to the AI as text; "OK" ran the current list.
  ASSERT_EQ(aiRequests(), 4u);
  EXPECT_EQ(sent(1).back(), (ChatMessage{"user", "fix đi"}));
  EXPECT_EQ(sent(2).back(), (ChatMessage{"user", "/help"}));
  EXPECT_EQ(ran, (Strings{"git log -1", "echo hi"}));
  EXPECT_EQ(count("  ⚡ Chạy 2 lệnh:\n"), 1u);
  EXPECT_EQ(count("  ⚡ Chạy: docker ps -a\n"), 1u);
  // The report's answer proposes nothing, so "/run 9" finds no list.
  EXPECT_EQ(count("  ⚠ Không có lệnh nào để chạy\n"), 1u);
  // The heading of the help text stays away: in this loop "/help" is an ordinary message, unlike
  // in the interactive chat.
  EXPECT_EQ(count("Thực thi lệnh:"), 0u);
}

// Requests in order: "y", the docker question, the report of `docker ps`, and "n". The two
// spellings of `/auto` switch the mode off and on again, which shows that slash words ignore case
// and leaves the session as it began.
TEST_F(ChatCommandTest, InteractiveRunWordsAutoExecuteAndQuit) {
  queue({"Chưa có gì để chạy.", "Xem `docker ps` nhé", "Ổn rồi.", "Bạn nói n?"});
  chat({}, "y\nhãy kiểm tra docker\n/auto\n/AUTO\nn\n/EXIT\nafter quit\n");
  EXPECT_TRUE(out().starts_with(kHeader + kWelcome + kPrompt));
  // "y" with no suggestions is a message; the proposal runs at once (auto-execute is on).
  EXPECT_EQ(sent(0), (Conversation{{"user", "y"}}));
  EXPECT_EQ(ran, Strings{"docker ps"});
  // Five turns: "y" and its answer, the docker question and its answer, and the report.
  EXPECT_EQ(sent(2).size(), 5u);
  EXPECT_EQ(sent(3).back(), (ChatMessage{"user", "n"}));
  EXPECT_NE(out().find("  ⚠ Auto-execute TẮT — AI sẽ hỏi trước khi chạy\n" + kPrompt +
                       "  ✓ Auto-execute BẬT — AI tự chạy lệnh chỉ đọc, lệnh khác sẽ hỏi trước\n"),
            std::string::npos);
  EXPECT_TRUE(out().ends_with(kPrompt + "\n  👋 Tạm biệt!\n\n"));
  // The quit word is passed on through the session; end of input leaves this flag unset, as a
  // later test checks.
  EXPECT_TRUE(session.quitRequested);
  EXPECT_TRUE(session.autoExecute);
  auto next = world.term.readLine();  // nothing was read after the quit word
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "after quit");
}

TEST_F(ChatCommandTest, InteractiveWithAutoExecuteOffListsAndRunsOnAYes) {
  session.autoExecute = false;
  // Lines that start with "$ " are taken as proposals, here three of them. `/run` counts from one,
  // so `/run 2` picks `ls -la`.
  queue({"Chạy:\n$ docker ps\n$ ls -la\n$ git status\n", "Đã xem.", "Ừ."});
  chat({}, "kiểm tra\n/run 2\nlàm đi\n");
  EXPECT_EQ(ran, (Strings{"ls -la"}));  // "/run 2"; the report's answer emptied the list
  // With the list empty there is nothing to agree to, so these words go to the AI as a message.
  EXPECT_EQ(sent(2).back(), (ChatMessage{"user", "làm đi"}));
  EXPECT_EQ(count("  ⚡ Chạy 3 lệnh:\n"), 1u);
}

// After `/clear` the "y" finds no suggestions and becomes a message. Its request holds that one
// turn, which proves that the docker exchange is gone as well.
TEST_F(ChatCommandTest, ClearEmptiesTheConversationAndTheSuggestions) {
  session.autoExecute = false;
  queue({"Thử `docker ps -a`", "Không có lệnh nào."});
  chat({}, "docker?\n/clear\ny\n");
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(aiRequests(), 2u);
  EXPECT_EQ(sent(1), (Conversation{{"user", "y"}}));
  // The escape codes move the cursor home and erase the screen; the header is then printed again,
  // without the welcome lines.
  EXPECT_NE(out().find("\033[H\033[2J" + kHeader + "  ♻ Đã xóa lịch sử hội thoại\n"), std::string::npos);
}

// A lone "!" runs nothing, and blanks around the command are trimmed. The run itself makes no
// request: its turn waits and goes out in front of the next typed message, so two user turns stand
// in a row.
TEST_F(ChatCommandTest, BangCommandsAddATurnThatTravelsWithTheNextMessage) {
  chat({}, "!\n!  ls -la  \ntiếp\n");
  EXPECT_EQ(ran, Strings{"ls -la"});
  EXPECT_EQ(sent(0), (Conversation{{"user", "Tôi vừa chạy `ls -la`, output:\n```\nout of ls -la\n\n```"},
                                   {"user", "tiếp"}}));
}

TEST_F(ChatCommandTest, TheConversationKeepsItsLast30TurnsAfterTypedMessages) {
  queue({});
  std::string input;
  // Fifteen exchanges make exactly 30 turns, so m16 is the first message whose answer pushes the
  // conversation over the limit. That cut drops m1 and its answer.
  for (int i = 1; i <= 16; ++i) input += "m" + std::to_string(i) + "\n";
  input += "!true\n!true\nlast\n";
  chat({}, input);
  ASSERT_EQ(aiRequests(), 17u);
  EXPECT_EQ(sent(15).size(), 31u);  // m16 sent with the 30 turns before it
  EXPECT_EQ(sent(15).front().content, "m1");
  Conversation last = sent(16);
  EXPECT_EQ(last.size(), 33u);  // cut to 30 after m16's answer, then two "!" turns and "last"
  EXPECT_EQ(last.front().content, "m2");
}

TEST_F(ChatCommandTest, ContextRescanReportsWhatItFound) {
  chat({}, "/context\n");
  EXPECT_NE(out().find("  ✓ Đã quét 2 files dự án\n"), std::string::npos);

  // With package.json gone, the hidden file is what remains in the directory, and it does not
  // count as a project file.
  std::filesystem::remove(root + "/shop/package.json");
  std::ofstream(root + "/shop/.hidden") << "x";
  // A second world starts with an empty screen, so the text found below comes from the second
  // scan. Home and working directory are not taken over from the fixture and must be set again.
  testing::FakeWorld fresh;
  fresh.env.vars["HOME"] = root + "/home";
  fresh.ctx.cwd = root + "/shop";
  fresh.term.input = "/context\n";
  testing::runCommand(fresh.ctx, session, "chat", {});
  EXPECT_NE(fresh.out().find("  ⚠ Không tìm thấy file dự án\n"), std::string::npos);
}

TEST_F(ChatCommandTest, AppsAndLogsViews) {
  std::string logs;
  // The doubled backslash puts the two characters \n into the reply, since a raw line break inside
  // a JSON string would not parse.
  for (int i = 1; i <= 25; ++i) logs += "line " + std::to_string(i) + "\\n";
  logs += std::string(120, 'x');
  // The stopped app comes first on purpose: `/logs` has to pass over it and ask for w2, the
  // running one.
  server.on("GET", "/container-apps",
            testing::ScriptedReply{
                200, R"({"data":[{"id":"a1","name":"api","state":"stopped","external_url":"https://a"},
                                            {"id":"w2","name":"web","state":"running","external_url":"https://w"}]})"});
  server.on("GET", "/container-apps/w2/logs",
            testing::ScriptedReply{200, R"({"data":{"logs":")" + logs + R"("}})"});
  chat({}, "/apps\n/logs\n");
  EXPECT_NE(out().find(kPrompt + "\n  ● api  stopped  https://a\n  ● web  running  https://w\n"),
            std::string::npos)
      << out();
  std::string shown = "\n  📋 Logs: web\n";
  // The request asks for 20 lines, yet the 25 the server returns are shown: the view relies on the
  // server for the limit. It does shorten long lines, here 120 characters to 100 and three dots.
  for (int i = 1; i <= 25; ++i) shown += "  line " + std::to_string(i) + "\n";
  shown += "  " + std::string(100, 'x') + "...\n";
  EXPECT_NE(out().find(shown), std::string::npos) << out();
  EXPECT_EQ(server.requestsTo("GET", "/container-apps/w2/logs").at(0).query, "lines=20");
  EXPECT_EQ(aiRequests(), 0u);
}

TEST_F(ChatCommandTest, AppsAndLogsFailuresAndEmptyLists) {
  server.on("GET", "/container-apps", testing::ScriptedReply{500, "down"});
  chat({}, "/apps\n");
  EXPECT_NE(out().find("  ✗ server error (500): down\n"), std::string::npos);

  testing::FakeWorld none;
  // The home directory holds the config with endpoint and token, so the new world must point at
  // the fixture's for its requests to reach the test server.
  none.env.vars["HOME"] = root + "/home";
  none.term.input = "/apps\n/logs\n";
  server.on("GET", "/container-apps", testing::ScriptedReply{200, R"({"data":[]})"});
  testing::runCommand(none.ctx, session, "chat", {});
  // One search covers both replies with the prompt between them, so `/logs` on an empty list has
  // to say the same as `/apps`.
  EXPECT_NE(none.out().find("  Chưa có app nào\n" + kPrompt + "  Chưa có app nào\n"), std::string::npos);

  testing::FakeWorld stopped;
  stopped.env.vars["HOME"] = root + "/home";
  stopped.term.input = "/logs\n";
  // The state is compared as written: "Running" with a capital does not count as running, so
  // `/logs` finds no app to show.
  server.on("GET", "/container-apps",
            testing::ScriptedReply{200, R"({"data":[{"id":"a1","name":"api","state":"Running"}]})"});
  testing::runCommand(stopped.ctx, session, "chat", {});
  EXPECT_NE(stopped.out().find("  Không có app nào đang chạy\n"), std::string::npos);
}

// The interactive chat answers `/help` itself, so the first request carries the unknown word,
// slash included.
TEST_F(ChatCommandTest, HelpAndUnknownSlashWords) {
  chat({}, "/help\n/unknown\n");
  EXPECT_NE(out().find("\n  Thực thi lệnh:\n    y / yes           Chạy lệnh AI gợi ý (tất cả)\n"),
            std::string::npos);
  EXPECT_NE(out().find("    /exit      Thoát\n\n  Flow:\n    1. Hỏi: \"lỗi build docker tại sao?\"\n"),
            std::string::npos);
  EXPECT_EQ(sent(0), (Conversation{{"user", "/unknown"}}));
}

// A line counts once its line break has arrived, so "hello" is not sent. The screen stops at the
// prompt, with no goodbye, and the session is not asked to quit.
TEST_F(ChatCommandTest, EndOfInputEndsTheChatAndAnUnfinishedLastLineIsDropped) {
  chat({}, "hello");
  EXPECT_EQ(aiRequests(), 0u);
  EXPECT_EQ(out(), kHeader + kWelcome + kPrompt);
  EXPECT_FALSE(session.quitRequested);
}

TEST_F(ChatCommandTest, TheWelcomeLineSaysWhichProtectionIsInForce) {
  const std::string second = "  /auto tắt tự động · !cmd chạy trực tiếp · /help xem lệnh\n";
  struct Case {
    SandboxSupport sandbox;
    std::string line;
  };
  // Turning the last flag off removes the words about the network. A default SandboxSupport means
  // no Landlock, and the line then says that commands will be asked about first.
  const std::vector<Case> cases = {
      {{11, true, true},
       "  AI tự chạy lệnh chỉ đọc trong sandbox (không mạng, chỉ ghi vào thư mục tạm), lệnh khác sẽ hỏi "
       "trước "
       "(mặc định BẬT)\n"},
      {{3, true, false},
       "  AI tự chạy lệnh chỉ đọc trong sandbox (chỉ ghi vào thư mục tạm), lệnh khác sẽ hỏi trước (mặc định "
       "BẬT)\n"},
      {{}, "  Không có sandbox (Landlock): AI không tự chạy lệnh, mọi lệnh sẽ hỏi trước\n"},
  };
  for (const Case& c : cases) {
    world.procs.sandbox = c.sandbox;
    world.term.stdoutText.clear();
    // Empty input ends the chat at its first prompt, which lets the whole screen be compared.
    chat({}, "");
    EXPECT_EQ(out(), kHeader + c.line + second + kPrompt) << c.sandbox.landlockAbi;
  }
}

// The list lives in the session, so the second chat can start with `docker ps` from the first. "b"
// gets no answer because the quota is used up, and "y" still runs that command; the list is the
// same at the end.
TEST_F(ChatCommandTest, NoAnswerKeepsThePreviousSuggestions) {
  session.autoExecute = false;
  queue({"Thử `docker ps`"});
  chat({}, "a\n");
  quota = true;
  testing::FakeWorld again;
  again.env.vars["HOME"] = root + "/home";
  again.term.input = "b\ny\n";
  testing::runCommand(again.ctx, session, "chat", {});
  EXPECT_EQ(session.suggestedCmds, Strings{"docker ps"});
  EXPECT_EQ(ran, Strings{});  // the runner of `again` is its own fake
  EXPECT_EQ(again.procs.calls.size(), 1u);
  EXPECT_EQ(again.procs.calls[0].argv.back(), "docker ps");
}

}  // namespace
}  // namespace kest
