// start/stop/restart, destroy and scale run in-process against a scripted service.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives the start, stop, restart, destroy and scale commands through testing::runCommand, or
// through execute where a flag is parsed, and compares the printed text, the calls sent and the
// outcome. SetUp builds a home and a project directory, then fresh() installs a new transport with
// both app lookups scripted. A test adds the reply for the action itself, runs the command, and
// reads world.out() and http->calls(). Loops that check calls case by case run fresh() first, so
// nothing from one case counts in the next.
const std::string kList = "/api/container-apps";

// The id is text, and the tests expect it bare in the path: app("7", "api") leads to a POST to
// /7/restart.
json app(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"state", "running"}};
}

// A logged-in user in a project directory whose .kest.yml names "shop" (id 5); the service knows
// "api" (id 7) by search and "shop" by its id.
class LifecycleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    // std::ofstream creates no directories, so both folders must exist before the config and
    // .kest.yml are written.
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    testing::writeLoggedInConfig(root + "/home");
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a command reads it.
    std::ofstream(root + "/project/.kest.yml") << "name: shop\napp_id: 5\n";
    fresh();
  }
  // A new transport (and empty output) with the two searches scripted.
  void fresh() {
    http = std::make_shared<testing::FakeTransport>();
    http->replyData("GET", kList + "?search=api", json::array({app("7", "api")}));
    http->replyData("GET", kList + "/5", app("5", "shop"));
    // The fixture and the context must share one transport; otherwise the tests would inspect
    // calls that the command never sent there.
    world.ctx.http = http;
    // Only the output is emptied. Unread input and the colour setting stay, so tests that feed
    // answers in a loop replace the whole terminal.
    world.term.stdoutText.clear();
  }

  testing::FakeWorld world;
  Session session;
  std::shared_ptr<testing::FakeTransport> http;
  testing::TempDir scratch;
  std::string root;
};

TEST_F(LifecycleCommandTest, RestartSuccessAndFailure) {
  http->replyData("POST", kList + "/7/restart", json::object());
  testing::runCommand(world.ctx, session, "restart", {"api"});
  EXPECT_EQ(world.out(), "Đang restart... api...\n✓ Restart: api\n");
  // The exact list fixes the order: the search comes first, and the id it returns, 7, goes into
  // the action's path.
  EXPECT_EQ(http->calls(),
            (std::vector<std::string>{"GET " + kList + "?search=api", "POST " + kList + "/7/restart"}));
  // The action is sent with no body at all, which differs from an empty JSON object.
  EXPECT_FALSE(http->requests.back().body.has_value());

  // Drops the successful POST reply and the text printed so far; both would otherwise mix into the
  // failure case.
  fresh();
  world.ctx.color = true;
  http->reply("POST", kList + "/7/restart", 500, "boom");
  testing::runCommand(world.ctx, session, "restart", {"api"});
  // The progress line stays unpainted even in colour, and the reset code comes after the line
  // feed.
  EXPECT_EQ(world.out(), "Đang restart... api...\n\x1b[31m✕ server error (500): boom\n\x1b[0m");
}

// Only ?search=api has a scripted reply, so a command that joined all three words into one search
// would ask for a target unknown here.
TEST_F(LifecycleCommandTest, StartAndStopUseTheirOwnWordsAndTheFirstWordOnly) {
  struct Case {
    std::string command;
    std::string path;
    std::string out;
  };
  world.ctx.color = true;
  for (const Case& c : std::vector<Case>{
           {"start", "/7/start", "Đang khởi động... api...\n\x1b[32m✓ Start: api\n\x1b[0m"},
           {"stop", "/7/stop", "Đang dừng... api...\n\x1b[32m✓ Stop: api\n\x1b[0m"},
       }) {
    fresh();
    // The reply's data is null here and an empty object in the restart test: success must not
    // depend on what the data holds.
    http->replyData("POST", kList + c.path, nullptr);
    testing::runCommand(world.ctx, session, c.command, {"api", "extra", "words"});
    EXPECT_EQ(world.out(), c.out);
    EXPECT_EQ(http->calls().back(), "POST " + kList + c.path);
  }
}

TEST_F(LifecycleCommandTest, WithoutAnAppNoActionIsSent) {
  http->replyData("GET", kList + "?search=ghost", json::array());
  for (const std::string command : {"start", "stop", "restart", "destroy"}) {
    // The transport is kept across the four commands, so the loop after this one checks the calls
    // of all of them together.
    world.term.stdoutText.clear();
    testing::runCommand(world.ctx, session, command, {"ghost"});
    EXPECT_EQ(world.out(), "✕ Không tìm thấy app: ghost\n");
  }
  for (const auto& call : http->calls()) EXPECT_TRUE(call.starts_with("GET ")) << call;
}

// The first word of the answer must equal the app's name exactly, case included: "api more words"
// confirms, "yes api" and "API" do not. A bare line feed is an answer and cancels, while an empty
// input is the end of input and gets the hint.
TEST_F(LifecycleCommandTest, DestroyConfirmation) {
  struct Case {
    std::string input;
    bool deletes;
  };
  const std::string prompt = "Xóa app 'api'? Gõ tên app để xác nhận: ";
  for (const Case& c : std::vector<Case>{
           {"api\n", true},
           {"  api  \n", true},
           {"api more words\n", true},
           {"api", true},  // a last line without a line feed still counts
           {"\tapi\r\n", true},
           {"API\n", false},
           {"Api\n", false},
           {"yes api\n", false},
           {"\n", false},
           {"   \n", false},
           {"", false},  // end of input
           {"ap\n", false},
           {"api2\n", false},
       }) {
    SCOPED_TRACE(c.input);
    fresh();
    // fresh() keeps unread input, so a new terminal is needed to give each case just its own
    // answer.
    world.term = testing::FakeTerminal();
    world.term.input = c.input;
    // Scripted for the refusing cases too, so that a DELETE sent by mistake gets a normal reply
    // and is caught by the check on the last call.
    http->replyData("DELETE", kList + "/7", nullptr);
    const Outcome outcome = testing::runCommand(world.ctx, session, "destroy", {"api"});
    // After a refusal the last call is the search. The empty() test comes first because back() on
    // an empty vector is undefined.
    const bool deleted = !http->calls().empty() && http->calls().back() == "DELETE " + kList + "/7";
    EXPECT_EQ(deleted, c.deletes);
    EXPECT_EQ(outcome, c.deletes ? Outcome::Ok : Outcome::Declined);
    // Without any answer the line says how to confirm without one.
    const std::string refusal = c.input.empty()
                                    ? "\n  ⚠ Không có dữ liệu nhập. Dùng: kest-container destroy api --yes\n"
                                    : "Hủy bỏ\n";
    EXPECT_EQ(world.out(), prompt + (c.deletes ? "✓ Đã xóa api\n" : refusal));
  }
}

// --yes (-y) is the confirmation: nothing is asked or read.
TEST_F(LifecycleCommandTest, DestroyWithYesAsksNothing) {
  for (const std::string flag : {"--yes", "-y"}) {
    SCOPED_TRACE(flag);
    fresh();
    world.term = testing::FakeTerminal();
    world.term.input = "left for the next reader\n";
    http->replyData("DELETE", kList + "/7", nullptr);
    // execute takes the whole command line; a Session of its own for each turn keeps a parsed flag
    // from reaching the next one.
    Session flags;
    EXPECT_EQ(execute(world.ctx, flags, {"destroy", "api", flag}), 0);
    EXPECT_EQ(world.out(), "✓ Đã xóa api\n");
    ASSERT_FALSE(http->calls().empty());
    EXPECT_EQ(http->calls().back(), "DELETE " + kList + "/7");
    auto rest = world.term.readLine();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->text, "left for the next reader");
  }
}

TEST_F(LifecycleCommandTest, DestroyReadsOneLineOnlyAndReportsAFailedDelete) {
  world.ctx.color = true;
  // The second line must still be readable after the command, which shows that the prompt takes
  // one line and no more.
  world.term.input = "api\nnext\n";
  http->reply("DELETE", kList + "/7", 403, "{}");
  testing::runCommand(world.ctx, session, "destroy", {"api"});
  EXPECT_EQ(world.out(),
            "Xóa app 'api'? Gõ tên app để xác nhận: \x1b[31m✕ forbidden: insufficient permissions\n\x1b[0m");
  auto rest = world.term.readLine();
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->text, "next");

  fresh();
  world.term = testing::FakeTerminal();
  world.term.input = "nope\n";
  testing::runCommand(world.ctx, session, "destroy", {"api"});
  EXPECT_EQ(world.out(), "Xóa app 'api'? Gõ tên app để xác nhận: \x1b[33mHủy bỏ\n\x1b[0m");
}

TEST_F(LifecycleCommandTest, DestroyLeavesTheProjectFileAlone) {
  // No app word is given, so the app comes from .kest.yml, id 5, and the name to type is "shop".
  world.term.input = "shop\n";
  http->replyData("DELETE", kList + "/5", nullptr);
  testing::runCommand(world.ctx, session, "destroy", {});
  EXPECT_EQ(http->calls().back(), "DELETE " + kList + "/5");
  std::ifstream file(root + "/project/.kest.yml");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "name: shop\napp_id: 5\n");
}

TEST_F(LifecycleCommandTest, ScaleCounts) {
  struct Case {
    Words words;
    std::string id;
    long long replicas;
  };
  for (const Case& c : std::vector<Case>{
           {{"3", "api"}, "7", 3},
           {{"3"}, "5", 3},  // the project's app
           {{"1", "api"}, "7", 1},
           {{"10", "api"}, "7", 10},
           {{"03", "api"}, "7", 3},
       }) {
    SCOPED_TRACE(c.words.front());
    fresh();
    http->replyData("POST", kList + "/" + c.id + "/scale", json::object());
    testing::runCommand(world.ctx, session, "scale", c.words);
    ASSERT_FALSE(http->requests.empty());
    const HttpRequest& post = http->requests.back();
    EXPECT_EQ(testing::FakeTransport::targetOf(post.url), kList + "/" + c.id + "/scale");
    EXPECT_EQ(post.method, "POST");
    ASSERT_TRUE(post.body.has_value());
    // Comparing parsed JSON ignores spacing but tells the number 3 from the text "3". The outer
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(json::parse(*post.body), (json{{"replicas", c.replicas}}));
    const std::string name = c.id == "7" ? "api" : "shop";
    EXPECT_EQ(world.out(), "✓ Scaled " + name + " → " + std::to_string(c.replicas) + " replicas\n");
  }
}

// A count that is not a whole number from 1 to 10 is a typo: one line, and not even the app
// is looked up.
TEST_F(LifecycleCommandTest, ScaleRefusesAnythingButAWholeNumberFromOneToTen) {
  // Blanks, a plus sign and trailing letters are listed because common number parsers accept them.
  // 0 and 11 lie just outside the range, and 9223372036854775808 is one more than a signed 64-bit
  // integer holds.
  for (const std::string word : {"abc", "2.5", "1e1", " 5", "5 ", "0", "11", "99999999999", "-2", "+4", "3x",
                                 "", "9223372036854775808", "\xd9\xa3"}) {
    SCOPED_TRACE(word);
    fresh();
    world.ctx.color = true;
    testing::runCommand(world.ctx, session, "scale", {word, "api"});
    EXPECT_EQ(world.out(), "\x1b[31m✕ Số replicas phải là số nguyên từ 1 đến 10: " + word + "\n\x1b[0m");
    EXPECT_TRUE(http->requests.empty());
  }
}

TEST_F(LifecycleCommandTest, ScaleRefusal) {
  world.ctx.color = true;
  // For a 422 the message member of the body is shown, whereas the 500 in the restart test shows
  // its body as it came.
  http->reply("POST", kList + "/7/scale", 422, R"({"message":"replicas over quota"})");
  testing::runCommand(world.ctx, session, "scale", {"5", "api"});
  EXPECT_EQ(world.out(), "\x1b[31m✕ validation error: replicas over quota\n\x1b[0m");
}

TEST_F(LifecycleCommandTest, NotLoggedInEndsBeforeAnyCall) {
  // Opening the stream truncates the config, leaving an endpoint and no login.
  std::ofstream(root + "/home/.kest/config.json") << R"({"api_endpoint":"http://kest.test/api"})";
  world.term.input = "api\n";
  testing::runCommand(world.ctx, session, "restart", {"api"});
  testing::runCommand(world.ctx, session, "destroy", {"api"});
  testing::runCommand(world.ctx, session, "scale", {"2", "api"});
  const std::string line = "Chưa đăng nhập. Chạy: kest-container login\n";
  // Three equal lines and nothing else: destroy stops before its prompt, although an answer is
  // waiting.
  EXPECT_EQ(world.out(), line + line + line);
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace kest
