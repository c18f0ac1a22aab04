// Running the assistant's proposals and reporting their output back to it.
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/run_suggestions.h"
#include "ai_chat_fixture.h"

namespace kest {
namespace {

using Strings = std::vector<std::string>;

class RunSuggestionsTest : public testing::AIChatFixture {
 protected:
  void runAll(Approval approval = Approval::Automatic) {
    runAllSuggestedCmds(world.ctx, session, config, messages, context, approval);
  }
  void run(const std::string& line) { handleRunCommand(world.ctx, session, line, config, messages, context); }

  Conversation messages{{"user", "docker?"}, {"assistant", "`docker ps`"}};
  std::vector<chatContext> context{{"package.json", "{}"}};
};

std::string report(const std::string& batch) {
  return "Tôi đã chạy lệnh, kết quả:\n```\n" + batch + "\n```\nPhân tích kết quả và cho tôi bước tiếp theo.";
}

TEST_F(RunSuggestionsTest, AutoExecuteKeepsRunningWhatEachAnswerProposes) {
  ASSERT_TRUE(session.autoExecute);  // on when the process starts
  session.suggestedCmds = {"docker ps"};
  queue({"Tiếp theo:\n$ git status\n", "Rồi `git log -1` nữa", "Xong, không còn gì."});
  runAll();
  EXPECT_EQ(ran, (Strings{"docker ps", "git status", "git log -1"}));
  ASSERT_EQ(aiRequests(), 3u);
  EXPECT_EQ(sent(0).back(), (chatMessage{"user", report("$ docker ps\nout of docker ps\n\n")}));
  EXPECT_EQ(sent(2).back(), (chatMessage{"user", report("$ git log -1\nout of git log -1\n\n")}));
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages.back(), (chatMessage{"assistant", "Xong, không còn gì."}));
  EXPECT_TRUE(session.suggestedCmds.empty());
  // The context travels with every report.
  auto requests = server.requestsTo("POST", "/container-apps/ai-chat");
  EXPECT_NE(requests[1].body.find(R"("context":[{"name":"package.json","content":"{}"}])"),
            std::string::npos);
}

TEST_F(RunSuggestionsTest, WithAutoExecuteOffTheNextProposalsAreOnlyListed) {
  session.autoExecute = false;
  session.suggestedCmds = {"docker ps", "ls -la"};
  queue({"Giờ thử `git status`"});
  runAll();
  EXPECT_EQ(ran, (Strings{"docker ps", "ls -la"}));
  EXPECT_EQ(sent(0).back().content, report("$ docker ps\nout of docker ps\n\n$ ls -la\nout of ls -la\n\n"));
  EXPECT_EQ(session.suggestedCmds, Strings{"git status"});
  EXPECT_TRUE(out().ends_with("\n  ⚡ Chạy: git status\n  Gõ y để chạy · n bỏ qua · tiếp tục hỏi\n"));
}

TEST_F(RunSuggestionsTest, DangerousCommandsRunOnlyAfterAYes) {
  session.suggestedCmds = {"rm -rf ./build", "ls -la", "echo x > /dev/null",
                           "docker exec db psql -c 'DROP TABLE t'"};
  world.term.inIsTerminal = true;
  world.term.input = "  Y \nyes\n";  // the fourth question meets the end of input
  queue({"Đã xem."});
  runAll();
  EXPECT_EQ(ran, (Strings{"rm -rf ./build", "ls -la"}));
  std::string o = out();
  EXPECT_NE(o.find("\n  ⚠ CẢNH BÁO Lệnh nguy hiểm: rm -rf ./build\n  Chạy? [y/N]: "), std::string::npos);
  EXPECT_NE(o.find("\n  ⚠ CẢNH BÁO Lệnh nguy hiểm: echo x > /dev/null\n  Chạy? [y/N]:   ↩ Bỏ qua\n"),
            std::string::npos);
  EXPECT_EQ(sent(0).back().content,
            report("$ rm -rf ./build\nout of rm -rf ./build\n\n$ ls -la\nout of ls -la\n\n"));
}

TEST_F(RunSuggestionsTest, NothingRunNothingSent) {
  session.suggestedCmds = {"rm -rf /tmp/x"};
  world.term.inIsTerminal = true;
  world.term.input = "n\n";
  runAll();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(aiRequests(), 0u);
  EXPECT_EQ(session.suggestedCmds, Strings{"rm -rf /tmp/x"});
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(RunSuggestionsTest, NoAnswerKeepsTheReportTurnAndTheSuggestions) {
  quota = true;
  session.suggestedCmds = {"docker ps"};
  runAll();
  EXPECT_EQ(ran, Strings{"docker ps"});
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.back().role, "user");
  EXPECT_EQ(session.suggestedCmds, Strings{"docker ps"});
  EXPECT_NE(out().find("  ⚠ AI quota hết. Nạp thêm tại: "), std::string::npos);
}

TEST_F(RunSuggestionsTest, ALongBatchIsCutTo4000BytesAroundAMarker) {
  world.procs.handler = [this](const ProcessSpec& spec) {
    ran.push_back(spec.argv[2]);
    ProcessResult r;
    r.started = true;
    r.exitCode = 0;
    r.output = std::string(3000, 'a') + std::string(3000, 'b');
    return r;
  };
  session.suggestedCmds = {"cat big.log"};
  runAll();
  std::string batch = "$ cat big.log\n" + std::string(3000, 'a') + std::string(3000, 'b') + "\n";
  std::string cut = batch.substr(0, 2000) + "\n...(truncated)...\n" + batch.substr(batch.size() - 2000);
  EXPECT_EQ(sent(0).back().content, report(cut));
}

TEST_F(RunSuggestionsTest, RunCommandChoosesByNumberOrAll) {
  session.suggestedCmds = {"docker ps", "ls -la", "git status"};
  run("/run 2");
  EXPECT_EQ(ran, Strings{"ls -la"});
  EXPECT_EQ(sent(0).back().content,
            "Kết quả:\n```\n$ ls -la\nout of ls -la\n\n\n```\nPhân tích và cho bước tiếp.");
  // The answer ("Xong.") proposes nothing: the list is now empty.
  EXPECT_TRUE(session.suggestedCmds.empty());

  session.suggestedCmds = {"docker ps", "ls -la", "git status"};
  ran.clear();
  queue({"Thử `git log -3` nhé"});
  run("/RUN   ALL extra");
  EXPECT_EQ(ran, (Strings{"docker ps", "ls -la", "git status"}));
  // Proposed, listed, not run, although auto-execute is on.
  EXPECT_EQ(session.suggestedCmds, Strings{"git log -3"});
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_TRUE(out().ends_with("  ⚡ Chạy: git log -3\n  Gõ y để chạy · n bỏ qua · tiếp tục hỏi\n"));

  ran.clear();
  queue({"`git log -3` lần nữa"});
  run("/run 1xyz");
  run("/run +1");
  EXPECT_EQ(ran, (Strings{"git log -3", "git log -3"}));
}

TEST_F(RunSuggestionsTest, RunCommandKeepsTheListWhenNoAnswerReplacesIt) {
  quota = true;
  session.suggestedCmds = {"docker ps", "ls -la"};
  run("/run 1");
  run("/run 1");
  EXPECT_EQ(ran, (Strings{"docker ps", "docker ps"}));
  EXPECT_EQ(session.suggestedCmds, (Strings{"docker ps", "ls -la"}));
}

TEST_F(RunSuggestionsTest, RunCommandRejectsNumbersOutOfRange) {
  session.suggestedCmds = {"docker ps", "ls -la", "git status"};
  for (const char* line : {"/run 4", "/run x", "/run 0", "/run -1", "/run 99999999999999999999999"}) {
    testing::FakeWorld screen;
    handleRunCommand(screen.ctx, session, line, config, messages, context);
    EXPECT_EQ(screen.out(), "  ✗ Không hợp lệ. Có 3 lệnh (1-3)\n") << line;
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(aiRequests(), 0u);

  session.suggestedCmds.clear();
  run("/run");
  EXPECT_EQ(out(), "  ⚠ Không có lệnh nào để chạy\n");
}

TEST_F(RunSuggestionsTest, RunCommandAsksBeforeADangerousOne) {
  session.suggestedCmds = {"rm -rf ~/tmp", "ls"};
  world.term.inIsTerminal = true;
  world.term.input = "no\n";
  run("/run all");
  EXPECT_EQ(ran, Strings{"ls"});
  EXPECT_NE(out().find("\n  ⚠ Lệnh nguy hiểm: rm -rf ~/tmp\n  Chạy? [y/N]: \n  ⚡ Chạy: ls"),
            std::string::npos)
      << out();
}

TEST_F(RunSuggestionsTest, AutomaticallyOnlyReadOnlyCommandsRunTheRestAskOnTheTerminal) {
  session.suggestedCmds = {"ls -la", "mv a b", "cat ~/.kest/config.json", "npm install", "git status"};
  world.term.inIsTerminal = true;
  world.term.input = "y\nn\nY\n";
  runAll();
  EXPECT_EQ(ran, (Strings{"ls -la", "mv a b", "npm install", "git status"}));
  std::string o = out();
  EXPECT_NE(o.find("\n  ⚡ Lệnh cần xác nhận: mv a b\n  Chạy? [y/N]: \n  ⚡ Chạy: mv a b\n"), std::string::npos)
      << o;
  EXPECT_NE(o.find("\n  ⚠ Lệnh đọc dữ liệu bí mật: cat ~/.kest/config.json\n  Chạy? [y/N]:   ↩ Bỏ qua\n"),
            std::string::npos)
      << o;
  EXPECT_EQ(o.find("Lệnh cần xác nhận: ls -la"), std::string::npos);
  EXPECT_EQ(o.find("Lệnh cần xác nhận: git status"), std::string::npos);
}

TEST_F(RunSuggestionsTest, WithoutATerminalWhatNeedsAYesIsListedAndNotRun) {
  session.suggestedCmds = {"mv a b", "ls", "rm -rf ./x", "cat .env"};
  world.term.input = "y\ny\ny\n";  // typed ahead, before any command was shown: no answer
  queue({"Đã xem."});
  runAll();
  EXPECT_EQ(ran, Strings{"ls"});
  EXPECT_NE(out().find("\n  ⚠ 3 lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):\n"
                       "    • mv a b\n    • rm -rf ./x\n    • cat .env\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(sent(0).back().content, report("$ ls\nout of ls\n\n"));
  auto unread = world.term.readLine();
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->text, "y");

  // Nothing that may run: nothing is reported.
  ran.clear();
  session.suggestedCmds = {"find . -delete"};
  runAll();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(aiRequests(), 1u);
}

TEST_F(RunSuggestionsTest, CommandsChosenOnATerminalRunButSecretsStillAsk) {
  session.suggestedCmds = {"mv a b", "cat .env", "npm install"};
  world.term.inIsTerminal = true;
  world.term.input = "n\nn\n";
  run("/run all");
  EXPECT_EQ(ran, (Strings{"mv a b", "npm install"}));
  EXPECT_NE(out().find("\n  ⚠ Lệnh đọc dữ liệu bí mật: cat .env\n  Chạy? [y/N]:   ↩ Bỏ qua\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(out().find("Lệnh cần xác nhận"), std::string::npos);

  // "y" after a list chose the first round; what the report's answer proposes is automatic again.
  ran.clear();
  session.suggestedCmds = {"npm run build"};
  queue({"Giờ dời thư mục:\n```bash\nmv dist old-dist\n```\n"});
  runAll(Approval::Chosen);
  EXPECT_EQ(ran, Strings{"npm run build"});
  EXPECT_NE(out().find("\n  ⚡ Lệnh cần xác nhận: mv dist old-dist\n  Chạy? [y/N]:   ↩ Bỏ qua\n"),
            std::string::npos)
      << out();
}

TEST_F(RunSuggestionsTest, WithoutATerminalEvenChosenCommandsOnlyRunWhenTheyOnlyRead) {
  session.suggestedCmds = {"mv a b", "cat .env", "ls"};
  world.term.input = "y\n";
  run("/run all");
  EXPECT_EQ(ran, Strings{"ls"});
  EXPECT_NE(out().find("  ⚠ 2 lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):\n"
                       "    • mv a b\n    • cat .env\n"),
            std::string::npos)
      << out();
}

TEST_F(RunSuggestionsTest, AtMostFiveAutomaticRoundsWithoutATerminal) {
  session.suggestedCmds = {"pwd"};
  for (int i = 0; i < 20; ++i) queue({"Lại:\n```bash\npwd\n```\n"});
  runAll();
  EXPECT_EQ(ran.size(), 5u);
  EXPECT_EQ(aiRequests(), 5u);
  EXPECT_NE(
      out().find("\n  ⚠ AI đã tự chạy 5 lượt liền — dừng lại (không có terminal để hỏi)\n\n  ⚡ Chạy: pwd\n"),
      std::string::npos)
      << out();
  EXPECT_EQ(session.suggestedCmds, Strings{"pwd"});
}

TEST_F(RunSuggestionsTest, AfterFiveAutomaticRoundsTheUserSaysWhetherToGoOn) {
  session.suggestedCmds = {"pwd"};
  for (int i = 0; i < 20; ++i) queue({"Lại:\n```bash\npwd\n```\n"});
  world.term.inIsTerminal = true;
  world.term.input = "y\nn\n";
  runAll();
  EXPECT_EQ(ran.size(), 10u);
  EXPECT_EQ(aiRequests(), 10u);
  const std::string question = "\n  ⚠ AI đã tự chạy 5 lượt liền\n  Tiếp tục? [y/N]: ";
  size_t first = out().find(question);
  ASSERT_NE(first, std::string::npos) << out();
  EXPECT_NE(out().find(question, first + 1), std::string::npos);
}

TEST_F(RunSuggestionsTest, ReportsHideTheTokenEnvValuesAndKeys) {
  std::ofstream(root + "/shop/.env") << "DB_PASSWORD=hunter2-secret\n";
  world.procs.handler = [this](const ProcessSpec& spec) {
    ran.push_back(spec.argv[2]);
    ProcessResult r;
    r.started = true;
    r.exitCode = 0;
    r.output = "pass hunter2-secret bearer tok key AKIAIOSFODNN7EXAMPLE\n";
    return r;
  };
  session.suggestedCmds = {"cat notes.txt"};
  runAll();
  EXPECT_EQ(sent(0).back().content, report("$ cat notes.txt\npass [đã ẩn] bearer [đã ẩn] key [đã ẩn]\n\n"));
  EXPECT_NE(out().find("\n  • Đã ẩn 3 giá trị bí mật trước khi gửi cho AI\n"), std::string::npos) << out();
  // The screen is the user's own: it shows the output as it was.
  EXPECT_NE(out().find("  pass hunter2-secret bearer tok"), std::string::npos);

  ran.clear();
  session.suggestedCmds = {"cat notes.txt"};
  run("/run 1");
  EXPECT_EQ(sent(1).back().content,
            "Kết quả:\n```\n$ cat notes.txt\npass [đã ẩn] bearer [đã ẩn] key [đã ẩn]\n\n\n```\nPhân tích và "
            "cho bước tiếp.");
}

TEST_F(RunSuggestionsTest, EachCommandRunsInItsOwnGroupUnderTheTimeLimit) {
  session.suggestedCmds = {"ls"};
  runAll();
  world.env.vars["KEST_AI_COMMAND_TIMEOUT"] = "7";
  session.suggestedCmds = {"pwd"};
  runAll();
  ASSERT_EQ(world.procs.calls.size(), 2u);
  EXPECT_EQ(world.procs.calls[0].timeLimit, std::chrono::seconds(120));
  EXPECT_EQ(world.procs.calls[1].timeLimit, std::chrono::seconds(7));
  EXPECT_TRUE(world.procs.calls[0].ownProcessGroup);
}

}  // namespace
}  // namespace kest
