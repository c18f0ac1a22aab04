// Running the assistant's proposals and reporting their output back to it.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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
  std::vector<ChatContext> context{{"package.json", "{}"}};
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
  EXPECT_EQ(sent(0).back(), (ChatMessage{"user", report("$ docker ps\nout of docker ps\n\n")}));
  EXPECT_EQ(sent(2).back(), (ChatMessage{"user", report("$ git log -1\nout of git log -1\n\n")}));
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages.back(), (ChatMessage{"assistant", "Xong, không còn gì."}));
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
  // By itself: in the sandbox, 30 s at most.
  session.suggestedCmds = {"ls"};
  runAll();
  world.env.vars["KEST_AI_COMMAND_TIMEOUT"] = "7";
  session.suggestedCmds = {"pwd"};
  runAll();
  // Chosen on the terminal: the user's own, under the longer limit.
  world.env.vars.erase("KEST_AI_COMMAND_TIMEOUT");
  world.term.inIsTerminal = true;
  session.suggestedCmds = {"ls"};
  runAll(Approval::Chosen);
  ASSERT_EQ(world.procs.calls.size(), 3u);
  EXPECT_EQ(world.procs.calls[0].timeLimit, std::chrono::seconds(30));
  EXPECT_EQ(world.procs.calls[1].timeLimit, std::chrono::seconds(7));
  EXPECT_EQ(world.procs.calls[2].timeLimit, std::chrono::seconds(120));
  EXPECT_TRUE(world.procs.calls[0].sandbox.has_value());
  EXPECT_FALSE(world.procs.calls[2].sandbox.has_value());
  for (const ProcessSpec& call : world.procs.calls) {
    EXPECT_TRUE(call.ownProcessGroup);
    EXPECT_EQ(call.outputLimit, std::size_t{1} << 20);
  }
}

bool hasEntry(const Strings& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

TEST_F(RunSuggestionsTest, TheSandboxReadsTheProjectWritesAScratchAndKeepsSecretsOut) {
  world.procs.environment = {"PATH=/usr/bin:/bin",
                             "LANG=C.UTF-8",
                             "HOME=" + root + "/home",
                             "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI-K7MDENG",
                             "AWS_REGION=ap-southeast-1",
                             "GITHUB_TOKEN=gh-canary-token-1",
                             "KEST_TOKEN=kest-canary-token",
                             "KEST_API_ENDPOINT=http://127.0.0.1:1",
                             "PGPASSWORD=pg-canary-pass",
                             "STRIPE_API_KEY=stripe-canary",
                             "MY_CREDENTIALS=creds-canary",
                             "SSH_AUTH_SOCK=/tmp/agent.1",
                             "GIT_DIR=/elsewhere",
                             "BASH_ENV=/tmp/evil.sh",
                             "DATABASE_URL=postgres://app:url-canary@db/app",
                             "NOTE=ghp_abcdefghijklmnopqrstuvwxyz0123"};
  std::string scratchSeen;
  bool scratchExisted = false;
  world.procs.handler = [&](const ProcessSpec& spec) {
    for (const std::string& entry : spec.sandbox->environment) {
      if (entry.starts_with("HOME=")) scratchSeen = entry.substr(5);
    }
    scratchExisted = std::filesystem::is_directory(scratchSeen);
    return testing::exited(0, "ok\n");
  };
  session.suggestedCmds = {"ls"};
  runAll();
  ASSERT_EQ(world.procs.calls.size(), 1u);
  const SandboxPolicy& policy = *world.procs.calls[0].sandbox;
  const std::string project = std::filesystem::canonical(root + "/shop").string();
  EXPECT_EQ(world.procs.calls[0].cwd, project);
  EXPECT_TRUE(hasEntry(policy.readPaths, project));
  EXPECT_TRUE(hasEntry(policy.readPaths, "/proc"));
  EXPECT_TRUE(hasEntry(policy.readExecPaths, "/usr"));
  EXPECT_EQ(policy.writePaths, Strings{scratchSeen});
  EXPECT_TRUE(policy.noNetwork);
  for (const Strings* paths : {&policy.readPaths, &policy.readExecPaths, &policy.writePaths}) {
    for (const std::string& path : *paths) EXPECT_FALSE(path.starts_with(root + "/home")) << path;
  }
  EXPECT_TRUE(scratchExisted);
  EXPECT_FALSE(std::filesystem::exists(scratchSeen)) << "the scratch directory is removed after the command";

  const Strings& env = policy.environment;
  EXPECT_TRUE(hasEntry(env, "PATH=/usr/bin:/bin"));
  EXPECT_TRUE(hasEntry(env, "LANG=C.UTF-8"));
  EXPECT_TRUE(hasEntry(env, "HOME=" + scratchSeen));
  EXPECT_TRUE(hasEntry(env, "TMPDIR=" + scratchSeen));
  EXPECT_TRUE(hasEntry(env, "GIT_PAGER=cat"));
  EXPECT_TRUE(hasEntry(env, "GIT_CONFIG_NOSYSTEM=1"));
  std::string joined;
  for (const std::string& entry : env) joined += entry + "\n";
  for (const char* gone : {"canary", "wJalrXUtnFEMI", "AWS_", "KEST_", "SSH_AUTH_SOCK", "GIT_DIR", "BASH_ENV",
                           "ghp_", root.c_str()}) {
    EXPECT_EQ(joined.find(gone), std::string::npos) << gone << " in\n" << joined;
  }
}

TEST_F(RunSuggestionsTest, GitLinesRunWithTheProjectsProgramsSwitchedOff) {
  std::vector<Strings> envs;
  world.procs.handler = [&](const ProcessSpec& spec) {
    envs.push_back(spec.sandbox ? spec.sandbox->environment : Strings{});
    if (spec.argv[0] == "git") {
      EXPECT_TRUE(spec.sandbox.has_value()) << "the configuration is read inside the sandbox too";
      // NUL-separated names, as `git config -z --name-only` gives them; the literal's own size
      // keeps the NULs.
      static constexpr char kNames[] =
          "diff.evil.textconv\0diff.external\0filter.lfs.process\0filter.lfs.clean\0diff.tool.command\0";
      return testing::exited(0, std::string(kNames, sizeof kNames - 1));
    }
    return testing::exited(0);
  };
  session.suggestedCmds = {"git status"};
  runAll();
  ASSERT_EQ(envs.size(), 2u);
  std::map<std::string, std::string> settings;
  auto value = [&](const std::string& name) {
    for (const std::string& entry : envs[1]) {
      if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    }
    return std::string("<unset>");
  };
  int count = std::stoi(value("GIT_CONFIG_COUNT"));
  for (int i = 0; i < count; ++i) {
    settings[value("GIT_CONFIG_KEY_" + std::to_string(i))] = value("GIT_CONFIG_VALUE_" + std::to_string(i));
  }
  EXPECT_EQ(settings["core.fsmonitor"], "false");
  EXPECT_EQ(settings["core.hooksPath"], "/dev/null");
  EXPECT_EQ(settings["diff.evil.textconv"], "cat");
  EXPECT_EQ(settings["filter.lfs.clean"], "cat");
  EXPECT_EQ(settings["filter.lfs.process"], "");
  EXPECT_EQ(settings["filter.lfs.required"], "false");
  EXPECT_EQ(settings["diff.external"], "diff -u -- \"$2\" \"$5\" || :");
  EXPECT_EQ(settings["diff.tool.command"], "diff -u -- \"$2\" \"$5\" || :");
  EXPECT_EQ(value("GIT_PAGER"), "cat");
}

TEST_F(RunSuggestionsTest, WithoutASandboxNothingRunsByItself) {
  world.procs.sandbox = {};
  session.suggestedCmds = {"ls", "git status"};
  runAll();
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(out().find("  ⚠ 2 lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):\n"
                       "    • ls\n    • git status\n"),
            std::string::npos)
      << out();

  // On a terminal each one asks, as any other command does, and runs as the user's own.
  world.term.inIsTerminal = true;
  world.term.input = "y\nn\n";
  runAll();
  EXPECT_EQ(ran, Strings{"ls"});
  EXPECT_NE(out().find("\n  ⚡ Lệnh cần xác nhận: ls\n  Chạy? [y/N]: \n  ⚡ Chạy: ls\n"), std::string::npos)
      << out();
  EXPECT_FALSE(world.procs.calls.back().sandbox.has_value());
}

TEST_F(RunSuggestionsTest, AChatInTheHomeDirectoryHasNoSandboxToRunIn) {
  world.ctx.cwd = root + "/home";
  session.suggestedCmds = {"ls"};
  runAll();
  EXPECT_TRUE(ran.empty());
  world.ctx.cwd = root;  // above the home: the same
  runAll();
  EXPECT_TRUE(ran.empty());
}

TEST_F(RunSuggestionsTest, ThisToolsCommandsAndSpecialFilesAskInsteadOfRunningInTheSandbox) {
  ASSERT_EQ(::mkfifo((root + "/shop/pipe").c_str(), 0600), 0);
  session.suggestedCmds = {"kest-container apps", "cat pipe", "wc -l pipe", "cat package.json"};
  queue({"Xong."});
  runAll();
  EXPECT_EQ(ran, Strings{"cat package.json"});
  EXPECT_NE(out().find("  ⚠ 3 lệnh cần bạn xác nhận nên chưa chạy (không có terminal để hỏi):\n"
                       "    • kest-container apps\n    • cat pipe\n    • wc -l pipe\n"),
            std::string::npos)
      << out();
}

TEST_F(RunSuggestionsTest, AnAppsEnvironmentShownByAChosenCommandIsHiddenFromTheReport) {
  world.procs.handler = [this](const ProcessSpec& spec) {
    ran.push_back(spec.argv[2]);
    return testing::exited(0, "DB_URL=mysql-internal-9f3a\nFEATURE=on\nREGION=hanoi-1\n");
  };
  world.term.inIsTerminal = true;
  session.suggestedCmds = {"kest-container env list web"};
  run("/run 1");
  EXPECT_EQ(ran, Strings{"kest-container env list web"});
  EXPECT_EQ(
      sent(0).back().content,
      "Kết quả:\n```\n$ kest-container env list web\nDB_URL=[đã ẩn]\nFEATURE=on\nREGION=[đã ẩn]\n\n\n```\n"
      "Phân tích và cho bước tiếp.");
}

}  // namespace
}  // namespace kest
