// env list, env set and env unset against a scripted service.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// In the form that calls() records, method included; the two paths below get theirs where they are
// used.
const std::string kSearch = "GET /api/container-apps?search=api";
const std::string kApp = "/api/container-apps/a1";
const std::string kUpdate = "/api/container-apps/a1/env-vars";

// A logged-in user in a project directory whose .kest.yml names the app "api" (id "a1"),
// the service behind a scripted transport.
class EnvCommandTest : public ::testing::Test {
 protected:
  // The directories come first because neither the stream nor a config file can be written into a
  // missing one, and restart() comes last because it reads root.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    std::ofstream(root + "/project/.kest.yml") << "name: api\n";
    restart();
  }

  // A new screen and a new service that knows the app and answers updates with the given
  // reply; the app's own reply is scripted by each test.
  void restart(long putStatus = 200, const std::string& putBody = R"({"data":{"id":"a1"}})") {
    http = std::make_shared<testing::FakeTransport>();
    http->replyData("GET", "/api/container-apps?search=api",
                    json::array({{{"id", "a1"}, {"name", "api"}, {"state", "running"}}}));
    // Scripted on each new transport, whereas the app's reply is not: a test that reads the app
    // calls appData() or appVars() after every restart().
    http->reply("PUT", kUpdate, putStatus, putBody);
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    world->ctx.http = http;
  }
  // The app's reply to GET /container-apps/a1.
  void appData(const json& data) { http->replyData("GET", kApp, data); }
  // Wraps the variables in a minimal app object. Replies where env_vars is missing or null go
  // through appData() instead.
  void appVars(const json& vars) { appData({{"id", "a1"}, {"name", "api"}, {"env_vars", vars}}); }

  std::string out() const { return world->out(); }
  // Returns copies, so the result stays valid after restart() has replaced the transport.
  std::vector<HttpRequest> puts() const {
    std::vector<HttpRequest> found;
    for (const auto& r : http->requests) {
      if (r.method == "PUT") found.push_back(r);
    }
    return found;
  }
  // The env_vars member of the one PUT that was sent.
  json sentVars() const {
    auto sent = puts();
    if (sent.size() != 1 || !sent[0].body) {
      // An ASSERT cannot be used in a function that returns a value, so the failure is recorded by
      // hand and a null JSON value returned, which then fails the caller's comparison.
      ADD_FAILURE() << "expected one PUT with a body, got " << sent.size();
      return json();
    }
    json body = json::parse(*sent[0].body);
    // The update must carry env_vars and no other field of the app.
    EXPECT_EQ(body.size(), 1u) << body.dump();
    return body.at("env_vars");
  }

  testing::TempDir scratch;
  std::string root;
  std::shared_ptr<testing::FakeTransport> http;
  std::unique_ptr<testing::FakeWorld> world;
  Session session;
};

TEST_F(EnvCommandTest, ListWithoutVariables) {
  // No member, a null and an empty object all count as an app without variables.
  for (const json& data :
       {json{{"id", "a1"}}, json{{"env_vars", nullptr}}, json{{"env_vars", json::object()}}}) {
    restart();
    appData(data);
    testing::runCommand(world->ctx, session, "env list", {});
    EXPECT_EQ(out(), "Không có env vars\n") << data.dump();
  }
}

TEST_F(EnvCommandTest, ListPrintsEveryVariableWithTheNameInCyan) {
  // Scripted out of order on purpose: the JSON object sorts its keys, so A is listed before
  // DB_URL. The empty value still gets its "=", and the "=" inside the URL is printed unchanged.
  appVars({{"DB_URL", "postgres://u:p@h/db?x=1"}, {"A", ""}});
  world->ctx.color = true;
  // Naming the app by a word leads to the same search as the name in the project file.
  testing::runCommand(world->ctx, session, "env list", {"api"});
  EXPECT_EQ(out(), "\x1b[36mA\x1b[0m=\n\x1b[36mDB_URL\x1b[0m=postgres://u:p@h/db?x=1\n");
  EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp}));
}

TEST_F(EnvCommandTest, ListShowsValuesThatAreNoTextAsJson) {
  appVars({{"N", 5}, {"ON", true}, {"OBJ", {{"k", "v"}}}, {"S", "s"}});
  testing::runCommand(world->ctx, session, "env list", {});
  // Text appears without quotes, while numbers, booleans and objects appear in their JSON form.
  EXPECT_EQ(out(), "N=5\nOBJ={\"k\":\"v\"}\nON=true\nS=s\n");
}

TEST_F(EnvCommandTest, SetSendsTheWholeSetWithTheNewVariable) {
  appVars({{"B", "2"}});
  testing::runCommand(world->ctx, session, "env set", {"A=1"});
  EXPECT_EQ(out(), "  + A=1\n✓ Env vars cập nhật. App đang redeploy...\n");
  // B was not named on the command line but has to be in the update, since the service replaces
  // the whole set with what is sent.
  EXPECT_EQ(sentVars(), json({{"A", "1"}, {"B", "2"}}));
  // The words are assignments only: the app comes from the project file.
  EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp, "PUT " + kUpdate}));
  const HttpRequest put = puts().at(0);  // a copy: puts() returns a temporary
  bool authorized = false;
  // The headers are a list of pairs, so the flag collects a match at any position.
  for (const auto& [name, value] : put.headers)
    authorized |= name == "Authorization" && value == "Bearer tok";
  EXPECT_TRUE(authorized);
}

TEST_F(EnvCommandTest, SetSplitsEachWordAtTheFirstEqualsSign) {
  struct Case {
    std::vector<std::string> words;
    std::string printed;
    json sent;
  };
  // "Q=a=b" gives the name Q and the value "a=b". Blanks and quotes in a value are kept, and an
  // existing name is overwritten. With "A=1" and "A=2" both lines are printed, but the later value
  // is the one sent.
  for (const Case& c : {
           Case{{"Q=a=b"}, "  + Q=a=b\n", {{"B", "2"}, {"Q", "a=b"}}},
           Case{{"EMPTY="}, "  + EMPTY=\n", {{"B", "2"}, {"EMPTY", ""}}},
           Case{{"B=3"}, "  + B=3\n", {{"B", "3"}}},
           Case{{"A=1", "A=2"}, "  + A=1\n  + A=2\n", {{"A", "2"}, {"B", "2"}}},
           Case{{"K= v "}, "  + K= v \n", {{"B", "2"}, {"K", " v "}}},
           Case{{"_a9=1"}, "  + _a9=1\n", {{"B", "2"}, {"_a9", "1"}}},
           Case{{"FOO=\"q\" 'r'"}, "  + FOO=\"q\" 'r'\n", {{"B", "2"}, {"FOO", "\"q\" 'r'"}}},
       }) {
    restart();
    appVars({{"B", "2"}});
    testing::runCommand(world->ctx, session, "env set", c.words);
    EXPECT_EQ(out(), c.printed + "✓ Env vars cập nhật. App đang redeploy...\n") << c.words[0];
    EXPECT_EQ(sentVars(), c.sent) << c.words[0];
  }
}

TEST_F(EnvCommandTest, SetColoursTheNameCyanAndTheSuccessGreen) {
  appVars(json::object());
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "env set", {"A=1"});
  EXPECT_EQ(out(), "  + \x1b[36mA\x1b[0m=1\n\x1b[32m✓ Env vars cập nhật. App đang redeploy...\n\x1b[0m");
}

TEST_F(EnvCommandTest, SetOnAnAppWithoutVariablesSendsJustTheNewOnes) {
  // The app has no env_vars member at all; the update then starts from an empty set instead of
  // failing.
  appData({{"id", "a1"}});
  testing::runCommand(world->ctx, session, "env set", {"A=1"});
  EXPECT_EQ(sentVars(), json({{"A", "1"}}));
}

// Every word is checked before the app is even looked up: a refused word sends nothing.
TEST_F(EnvCommandTest, AMalformedWordStopsBeforeAnythingIsSent) {
  appVars({{"B", "2"}});
  // The bad word stands between two good ones. Not even the line for A=1 is printed, so the check
  // runs over all the words before any output.
  testing::runCommand(world->ctx, session, "env set", {"A=1", "junk", "B=2"});
  EXPECT_EQ(out(), "✕ Format sai: junk (dùng KEY=VALUE)\n");
  EXPECT_TRUE(http->requests.empty());

  restart();
  appVars({{"B", "2"}});
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "env set", {"junk"});
  EXPECT_EQ(out(), "\x1b[31m✕ Format sai: junk (dùng KEY=VALUE)\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(EnvCommandTest, SetTakesOnlyNamesOfLettersDigitsAndUnderscores) {
  const std::string rule = " (chỉ dùng A-Z, a-z, 0-9, _ và không bắt đầu bằng số)\n";
  // The second member is the name as it should be quoted in the message, unchanged: " K" keeps its
  // blank and "A\nB" its line feed. "=x" has an "=" and so passes the format check, but its name
  // is empty. In the last row the good words around "9" do not save the command.
  const std::pair<Words, std::string> cases[] = {
      {{"=x"}, ""},
      {{" K=v"}, " K"},
      {{"K =v"}, "K "},
      {{"1A=x"}, "1A"},
      {{"A-B=x"}, "A-B"},
      {{"A.B=x"}, "A.B"},
      {{"ĐỊA_CHỈ=x"}, "ĐỊA_CHỈ"},
      {{"A\nB=x"}, "A\nB"},
      {{"OK=1", "9=2", "ALSO_OK=3"}, "9"},
  };
  for (const auto& [words, name] : cases) {
    // Names the failing row, since the checks below print no case of their own.
    SCOPED_TRACE(name);
    restart();
    appVars({{"B", "2"}});
    testing::runCommand(world->ctx, session, "env set", words);
    EXPECT_EQ(out(), "✕ Tên biến không hợp lệ: " + name + rule);
    EXPECT_TRUE(http->requests.empty());
  }
}

// Values that are no text are sent back as they came, not dropped or quoted.
TEST_F(EnvCommandTest, UpdatesKeepVariablesWhoseValuesAreNoText) {
  // One value of each kind, so that a conversion to text anywhere on the way would change the
  // comparison.
  const json vars = {{"N", 5}, {"F", 1.5}, {"ON", false}, {"OBJ", {{"k", "v"}}}, {"S", "s"}};
  appVars(vars);
  testing::runCommand(world->ctx, session, "env set", {"S=t"});
  json expected = vars;
  expected["S"] = "t";
  EXPECT_EQ(sentVars(), expected);

  restart();
  appVars(vars);
  testing::runCommand(world->ctx, session, "env unset", {"S"});
  // Continues from the set expected above: with S gone, the four values that are no text must be
  // left as they were.
  expected.erase("S");
  EXPECT_EQ(sentVars(), expected);
}

TEST_F(EnvCommandTest, UnsetRemovesByNameAndListsEveryWord) {
  struct Case {
    json vars;
    std::vector<std::string> words;
    json sent;
  };
  // Naming A twice prints two lines but removes it once, and the second mention is not taken for
  // an unknown name. Removing everything sends an empty object, not null.
  for (const Case& c : {
           Case{{{"A", "1"}, {"B", "2"}}, {"A"}, {{"B", "2"}}},
           Case{{{"A", "1"}, {"B", "2"}}, {"B", "A"}, json::object()},  // all gone: empty object
           Case{{{"A", "1"}, {"B", "2"}}, {"A", "A"}, {{"B", "2"}}},
       }) {
    restart();
    appVars(c.vars);
    testing::runCommand(world->ctx, session, "env unset", c.words);
    std::string printed;
    // The lines follow the order of the words, so "B", "A" prints B first.
    for (const auto& w : c.words) printed += "  - " + w + "\n";
    EXPECT_EQ(out(), printed + "✓ Đã xóa. App đang redeploy...\n") << c.vars.dump();
    EXPECT_EQ(sentVars(), c.sent) << c.vars.dump();
    EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp, "PUT " + kUpdate}));
  }
}

// A name the app does not have is a typo: reported, and no update (which would redeploy the
// app) is sent, not even for the names that do exist.
TEST_F(EnvCommandTest, UnsetOfAnUnknownNameSendsNothing) {
  struct Case {
    json app;
    std::vector<std::string> words;
    std::string unknown;
  };
  const json two = {{"id", "a1"}, {"env_vars", {{"A", "1"}, {"B", "2"}}}};
  for (const Case& c : {
           Case{two, {"NOPE"}, "NOPE"},
           Case{two, {"a"}, "a"},  // names match exactly
           Case{two, {"A", "NOPE", "B", "X"}, "NOPE, X"},
           Case{{{"id", "a1"}, {"env_vars", json::object()}}, {"A"}, "A"},
           Case{{{"id", "a1"}}, {"A"}, "A"},
           Case{{{"id", "a1"}, {"env_vars", nullptr}}, {"A"}, "A"},
           // An empty word names no variable either: once it sent an update all the same.
           Case{two, {""}, ""},
           Case{two, {"", "NOPE"}, ", NOPE"},
       }) {
    restart();
    appData(c.app);
    world->ctx.color = true;
    testing::runCommand(world->ctx, session, "env unset", c.words);
    EXPECT_EQ(out(), "\x1b[31m✕ Env var không tồn tại: " + c.unknown + "\n\x1b[0m") << c.app.dump();
    EXPECT_EQ(http->calls(), (std::vector<std::string>{kSearch, "GET " + kApp})) << c.app.dump();
  }
}

TEST_F(EnvCommandTest, ARefusedUpdateIsARedLineWithoutTheSuccessLine) {
  restart(422, R"({"message":"bad name"})");
  appVars({{"A", "1"}});
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "env unset", {"A"});
  // The names are printed before the update is sent, so they remain on the screen above the error.
  // Here the name is red, where "env set" shows it in cyan.
  EXPECT_EQ(out(), "  - \x1b[31mA\x1b[0m\n\x1b[31m✕ validation error: bad name\n\x1b[0m");
  EXPECT_EQ(puts().size(), 1u);

  // The restart also switches colour off again, so the expected text below is plain.
  restart(500, "down");
  appVars({{"A", "1"}});
  testing::runCommand(world->ctx, session, "env set", {"A=2"});
  EXPECT_EQ(out(), "  + A=2\n✕ server error (500): down\n");
}

TEST_F(EnvCommandTest, NothingIsSentWhenTheAppCannotBeRead) {
  for (const std::string command : {"env set", "env unset"}) {
    restart();
    http->reply("GET", kApp, 404, "{}");
    // For "env unset" the word "A=1" is simply a name. The app is read before names are compared,
    // so the 404 is what gets reported.
    testing::runCommand(world->ctx, session, command, {"A=1"});
    EXPECT_EQ(out(), "✕ not found\n");
    EXPECT_TRUE(puts().empty());
  }
  restart();
  http->reply("GET", kApp, 404, "{}");
  testing::runCommand(world->ctx, session, "env list", {});
  EXPECT_EQ(out(), "✕ not found\n");
}

// An update replaces the whole set, so a reply whose variables cannot be read must not be
// taken for "no variables": that would wipe them.
TEST_F(EnvCommandTest, AnUnreadableReplyIsAnErrorNotAnEmptySet) {
  struct Case {
    std::string body;
    std::string printed;
  };
  // The first two rows have env_vars of the wrong type, the third has no app object, and the last
  // is no JSON. All come with status 200, so the status alone cannot reveal them.
  for (const Case& c : {
           Case{R"({"data":{"env_vars":[{"key":"A","value":"1"}]}})",
                "✕ unexpected reply: env_vars is not an object\n"},
           Case{R"({"data":{"env_vars":"A=1"}})", "✕ unexpected reply: env_vars is not an object\n"},
           Case{R"({"data":null})", "✕ unexpected reply: app data is not an object\n"},
           Case{"<html>maintenance</html>",
                "✕ invalid response: parse error at line 1, column 1: syntax error while parsing value - "
                "invalid literal; last read: '<'\n"},
       }) {
    // The list command has to report the error as well, rather than claim that there are no
    // variables.
    for (const std::string command : {"env list", "env set", "env unset"}) {
      restart();
      http->reply("GET", kApp, 200, c.body);
      testing::runCommand(world->ctx, session, command, command == "env list" ? Words{} : Words{"A=2"});
      EXPECT_EQ(out(), c.printed) << c.body;
      EXPECT_TRUE(puts().empty()) << c.body;
    }
  }
}

// env set and unset change the app of the project file only: without one they send nothing,
// not even a look at the account's apps.
TEST_F(EnvCommandTest, NoAppMeansNoCall) {
  fs::remove(root + "/project/.kest.yml");
  http->replyData("GET", "/api/container-apps", json::array({{{"id", "a1"}, {"name", "only"}}}));
  for (const std::string command : {"env set", "env unset"}) {
    restart();
    testing::runCommand(world->ctx, session, command, {command == "env set" ? "A=1" : "A"});
    EXPECT_EQ(out(), "✕ Không tìm thấy app: thư mục này chưa có .kest.yml. Ghi tên app sau lệnh.\n");
    EXPECT_TRUE(http->calls().empty());
  }
}

}  // namespace
}  // namespace kest
