// The app commands run through the command runner with --output json, and the exit status of
// every way they end, against a scripted service.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Replies are scripted and calls are looked up by the exact path, query included, so a search is
// kList plus "?search=...". The a1 in kApp has to match the id in appRecord().
const std::string kList = "/api/container-apps";
const std::string kApp = "/api/container-apps/a1";

// The app as the service sends it, with a text a terminal would act on: the document keeps it
// as sent (escaped in the JSON text, the same value once parsed).
json appRecord(const std::string& state = "running") {
  // N is a number and A a text on purpose: the documents have to keep both types, so a command
  // that turned 5 into "5" would fail the comparison.
  return {{"id", "a1"},
          {"name", "api"},
          {"slug", "api"},
          {"state", state},
          {"image", "reg/api\x1b[31m"},
          {"image_tag", "v1"},
          {"replicas", 1},
          {"external_url", "https://api.kest.test"},
          {"env_vars", {{"A", "1"}, {"N", 5}}},
          {"plan", {{"id", "p1"}, {"slug", "app-05x"}, {"name", "Mini"}}}};
}

// The order matters. Entry 0 is the plan appRecord() is on, entry 1 is the one the upgrade cases
// move to, and with two entries the menu answer "9" is out of range.
const json kPlans = json::array({
    {{"id", "p1"},
     {"slug", "app-05x"},
     {"name", "Mini"},
     {"cpu", 500},
     {"memory", 512},
     {"price_hourly", 1000}},
    {{"id", "p2"},
     {"slug", "app-1x"},
     {"name", "Pro"},
     {"cpu", 1000},
     {"memory", 1024},
     {"price_hourly", 2000}},
});

// The text's last line with its line feed (the whole text when it has one line).
std::string lastLine(const std::string& text) {
  // The search starts at the last byte but one, so the closing line feed is not taken for the
  // start of the last line: in "a\nb\n" it looks back from index 2, finds index 1 and gives "b\n".
  // The size test comes first because size() - 2 would wrap around for a text of zero or one byte.
  const auto end = text.size() > 1 ? text.rfind('\n', text.size() - 2) : std::string::npos;
  return end == std::string::npos ? text : text.substr(end + 1);
}

// What one run left behind. The starting status of -1 equals none of the expected ones, so a
// result that was never filled in cannot pass.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A logged-in user in an empty project directory; the service knows "api" (id a1) and no
// "ghost".
class JsonAppsTest : public ::testing::Test {
 protected:
  // The logged-in configuration is written once here and not by fresh(), so a test that replaces
  // it keeps its own version through later calls of fresh().
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    fresh();
  }
  // Starts a case from nothing: a new terminal, a new transport with its own replies and call
  // record, and no project file left by deployedHere(). A test that loops over cases calls it
  // before each script, or the output and replies of one case would reach the next. The home
  // directory is left alone.
  void fresh() {
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    fs::remove(root + "/project/.kest.yml");
    http = std::make_shared<testing::FakeTransport>();
    // The two searches that most cases begin with. The empty list for "ghost" is a successful
    // reply, so "not found" is the command's own conclusion and not an HTTP error.
    http->replyData("GET", kList + "?search=api", json::array({appRecord()}));
    http->replyData("GET", kList + "?search=ghost", json::array());
    world->ctx.http = http;
  }
  // Runs one command line with the given keyboard input; the empty default is an input that has
  // already ended. The session is new for each run, but the terminal is that of the world and is
  // not cleared here, so a second run needs fresh() first.
  Ran run(const std::vector<std::string>& args, const std::string& input = "") {
    world->term.input = input;
    Session session;
    Ran r;
    r.status = execute(world->ctx, session, args);
    r.out = world->term.stdoutText;
    r.err = world->term.stderrText;
    return r;
  }
  // env set and unset name no app: it is the project's.
  void deployedHere() { std::ofstream(root + "/project/.kest.yml") << "name: api\napp_id: a1\n"; }
  // Matches the whole "METHOD path" text: a call to kApp + "/metrics" does not count as "GET " +
  // kApp.
  bool called(const std::string& call) const {
    for (const auto& c : http->calls())
      if (c == call) return true;
    return false;
  }

  // Declared first and so destroyed last: the directory outlives the world and the transport that
  // use it.
  testing::TempDir scratch;
  std::string root;
  std::unique_ptr<testing::FakeWorld> world;
  // The same object as world->ctx.http. The fixture keeps its own pointer with the fake's type, to
  // script replies before a run and read the calls after it.
  std::shared_ptr<testing::FakeTransport> http;
};

// Each command's document: standard output is that one JSON value and nothing else (no ESC
// byte, no human lines), the data as the service sent it, status 0.
TEST_F(JsonAppsTest, DocumentsOfTheAppCommands) {
  // The ESC byte sits deep inside the pods list, so the check for a raw ESC in the output also
  // covers nested data.
  const json metrics = {{"cpu_percent", 12.5}, {"pods", json::array({{{"name", "p\x1b"}, {"type", "app"}}})}};
  // The cost history comes either as this bare list or as the summary object below. The list is
  // expected back wrapped as {"data": [...]}, the object unchanged.
  const json billing = json::array({{{"period_start", "2025-01-01T00:00:00Z"}, {"amount", 10}}});
  const json summary = {{"total_spent", 42}, {"current_plan", "Mini"}, {"data", billing}};
  const json sslStatus = {{"domain", "api.kest.test"}, {"has_ssl", true}, {"status", "active"}};
  json afterSet = appRecord();
  afterSet["env_vars"] = {{"A", "1"}, {"N", 5}, {"B", "two words"}};
  // The service may send null once no variable is left; the env unset case expects {} for it, so a
  // reader of the document gets an object either way.
  json afterUnset = appRecord();
  afterUnset["env_vars"] = nullptr;
  json onPro = appRecord("deploying");
  onPro["plan"] = kPlans[1];

  // One command line, the replies it needs and the document it must print. The document is
  // compared as a parsed value, so spacing and key order do not matter.
  struct Case {
    std::vector<std::string> args;
    // Has to run after fresh(), which replaces the transport and deletes the project file. Some
    // scripts capture the fixture to call deployedHere().
    std::function<void(testing::FakeTransport&)> script;
    json document;
    std::vector<std::string> mustCall;  // beyond the app's search
  };
  const std::vector<Case> cases = {
      {{"info", "api"}, [](auto&) {}, appRecord(), {}},
      // An action whose reply carries the app gives that reply...
      {{"start", "api"},
       [](auto& t) { t.replyData("POST", kApp + "/start", appRecord("deploying")); },
       appRecord("deploying"),
       {}},
      {{"scale", "3", "api"},
       [](auto& t) { t.replyData("POST", kApp + "/scale", appRecord("deploying")); },
       appRecord("deploying"),
       {}},
      {{"domain", "add", "shop.example.com", "api"},
       [](auto& t) { t.replyData("PUT", kApp, appRecord("deploying")); },
       appRecord("deploying"),
       {}},
      // ...one without it (null, an empty object, another record) has the app read again.
      {{"stop", "api"},
       [](auto& t) {
         // The null reply holds no app, and "stopped" appears only in the reply to the GET, so the
         // expected document can come only from the second read.
         t.replyData("POST", kApp + "/stop", nullptr);
         t.replyData("GET", kApp, appRecord("stopped"));
       },
       appRecord("stopped"),
       {"GET " + kApp}},
      {{"restart", "api"},
       [](auto& t) {
         t.replyData("POST", kApp + "/restart", json::object());
         t.replyData("GET", kApp, appRecord("deploying"));
       },
       appRecord("deploying"),
       {"GET " + kApp}},
      {{"domain", "remove", "api"},
       [](auto& t) {
         // This reply is an object with an id, but not that of a1. A command that accepted any
         // object with an id would print the job in place of the app.
         t.replyData("PUT", kApp, json{{"id", "job-9"}, {"queued", true}});
         t.replyData("GET", kApp, appRecord());
       },
       appRecord(),
       {"GET " + kApp}},
      {{"status", "api"},
       [&](auto& t) { t.replyData("GET", kApp + "/metrics", metrics); },
       json{{"app", appRecord()}, {"metrics", metrics}},
       {}},
      {{"logs", "api", "-n", "3"},
       [](auto& t) {
         // Splitting at line feeds gives "one", the coloured "two" with its carriage return, an
         // empty line and "four"; the final line feed adds no fifth entry. Four lines are expected
         // although three were asked for: the number goes into the query and the reply is not cut.
         t.replyData("GET", kApp + "/logs?lines=3", json{{"logs", "one\n\x1b[31mtwo\r\n\nfour\n"}});
       },
       json{{"app", "api"}, {"lines", {"one", "\x1b[31mtwo\r", "", "four"}}},
       {}},
      {{"logs", "api"},
       [](auto& t) {
         // Without -n the query asks for 100 lines. An empty text must become an empty list, not a
         // list holding one empty line.
         t.replyData("GET", kApp + "/logs?lines=100", json{{"logs", ""}});
       },
       json{{"app", "api"}, {"lines", json::array()}},
       {}},
      {{"env", "list", "api"},
       [](auto& t) { t.replyData("GET", kApp, appRecord()); },
       json{{"A", "1"}, {"N", 5}},
       {}},
      // The variables the service holds after the update, not the ones sent.
      {{"env", "set", "B=two words"},
       [&](auto& t) {
         // Written inside the script because fresh() has just removed the project file; without it
         // env set would have no app to work on.
         deployedHere();
         t.replyData("GET", kApp, appRecord());
         t.replyData("PUT", kApp + "/env-vars", afterSet);
       },
       afterSet["env_vars"],
       {"PUT " + kApp + "/env-vars"}},
      {{"env", "unset", "A", "N"},
       [&](auto& t) {
         deployedHere();
         t.replyData("GET", kApp, appRecord());  // the project's app
         t.replyData("GET", kApp, appRecord());  // read before the update
         t.replyData("GET", kApp, afterUnset);   // and after it
         // This reply carries no app, so the variables have to come from the third GET above.
         // There env_vars is null, which gives the empty object expected below.
         t.replyData("PUT", kApp + "/env-vars", nullptr);
       },
       json::object(),
       {"PUT " + kApp + "/env-vars"}},
      {{"destroy", "api", "--yes"},
       [](auto& t) { t.replyData("DELETE", kApp, nullptr); },
       json{{"deleted", "api"}, {"id", "a1"}},
       {"DELETE " + kApp}},
      {{"ssl", "api"}, [&](auto& t) { t.replyData("GET", kApp + "/ssl-status", sslStatus); }, sslStatus, {}},
      {{"open", "api"}, [](auto&) {}, json{{"url", "https://api.kest.test"}}, {}},
      {{"plans"}, [](auto& t) { t.replyData("GET", "/api/container-app-plans", kPlans); }, kPlans, {}},
      // Both shapes of the cost history give the object.
      {{"usage", "api"},
       [&](auto& t) { t.replyData("GET", kApp + "/billing", billing); },
       json{{"data", billing}},
       {}},
      {{"usage", "api"}, [&](auto& t) { t.replyData("GET", kApp + "/billing", summary); }, summary, {}},
      {{"upgrade", "api", "--plan", "app-1x"},
       [&](auto& t) {
         t.replyData("GET", kApp, appRecord());
         t.replyData("GET", "/api/container-app-plans", kPlans);
         // This reply still shows the old plan. The document must be the reply to the deploy call,
         // the only one here with the new plan and the "deploying" state.
         t.replyData("PUT", kApp, appRecord());
         t.replyData("POST", kApp + "/deploy", onPro);
       },
       onPro,
       {"PUT " + kApp, "POST " + kApp + "/deploy"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.args) line += w + " ";
    SCOPED_TRACE(line);
    // fresh() before the script, the script before the run: in another order the replies or the
    // project file would be lost.
    fresh();
    c.script(*http);
    std::vector<std::string> args = c.args;
    // Added after the command's own arguments, so the option is also read when it follows names
    // and flags such as --yes.
    args.insert(args.end(), {"-o", "json"});
    Ran r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    // With exceptions off, bad text gives a discarded value, which the next check reports together
    // with the output. Human lines before or after the document make the parse fail too, so this
    // also proves that nothing else was printed.
    json parsed = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << r.out;
    EXPECT_EQ(parsed, c.document);
    for (const auto& call : c.mustCall) EXPECT_TRUE(called(call)) << call;
    EXPECT_TRUE(world->procs.detached.empty());  // open starts no browser
  }
}

// `output_format: "json"` in the configuration asks for the same document.
TEST_F(JsonAppsTest, TheConfigurationsOutputFormatGivesTheDocumentToo) {
  // Replaces the whole file, so the endpoint and the token are given again beside the format. The
  // temporary stream closes at the end of the statement, which puts the text on disk before run()
  // reads it.
  std::ofstream(root + "/home/.kest/config.json")
      << R"({"api_endpoint":"http://kest.test/api","token":"tok","output_format":"json"})";
  Ran r = run({"info", "api"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), appRecord());
}

// How each command ends: the status, and (run again with -o json) the same status with nothing
// on standard output, the failure line on standard error.
TEST_F(JsonAppsTest, ExitStatuses) {
  // Unscoped and based on int, so that the names can fill Case::status and be compared with the
  // runner's result. Declined covers a refusal, a wrong confirmation, an invalid choice and an
  // input that ends at a question.
  enum : int { Ok = 0, Failed = 1, Declined = 2, NotLoggedIn = 4 };
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(testing::FakeTransport&)> script;
    // What the user types. Empty means that the input ends at the first question, which is not the
    // same as an empty line.
    std::string input;
    int status;
  };
  // For cases that end locally or need no more than the two searches scripted by fresh().
  const auto none = [](testing::FakeTransport&) {};
  const std::vector<Case> cases = {
      {"app not found", {"info", "ghost"}, none, "", Failed},
      {"not found before an action", {"restart", "ghost"}, none, "", Failed},
      {"action refused (422)",
       {"start", "api"},
       [](auto& t) { t.reply("POST", kApp + "/start", 422, R"({"message":"already running"})"); },
       "",
       Failed},
      {"token refused (401)",
       {"stop", "api"},
       [](auto& t) { t.reply("POST", kApp + "/stop", 401, "{}"); },
       "",
       NotLoggedIn},
      {"server error",
       {"restart", "api"},
       [](auto& t) { t.reply("POST", kApp + "/restart", 500, "boom"); },
       "",
       Failed},
      {"network failure",
       {"status", "api"},
       [](auto& t) { t.fail("GET", kApp + "/metrics", "connection refused"); },
       "",
       Failed},
      {"search refused (401)",
       {"info", "web"},
       [](auto& t) { t.reply("GET", kList + "?search=web", 401, "{}"); },
       "",
       NotLoggedIn},
      {"scale count refused locally", {"scale", "0", "api"}, none, "", Failed},
      {"scale refused (422)",
       {"scale", "3", "api"},
       [](auto& t) { t.reply("POST", kApp + "/scale", 422, "{}"); },
       "",
       Failed},
      {"domain refused (422)",
       {"domain", "add", "bad", "api"},
       [](auto& t) { t.reply("PUT", kApp, 422, "{}"); },
       "",
       Failed},
      {"logs read failed",
       {"logs", "api"},
       [](auto& t) { t.reply("GET", kApp + "/logs?lines=100", 500, "x"); },
       "",
       Failed},
      {"no logs yet is an answer",
       {"logs", "api"},
       [](auto& t) {
         // An app that has not logged anything is a normal answer with status 0, unlike the failed
         // read in the case before.
         t.replyData("GET", kApp + "/logs?lines=100", json{{"logs", ""}});
       },
       "",
       Ok},
      {"env set refused locally", {"env", "set", "1X=y"}, none, "", Failed},
      {"env unset of an unknown name",
       {"env", "unset", "NOPE"},
       [](auto& t) {
         // There is no project file in this case, so the script offers a list of one app and then
         // its record. The variables there are A and N; NOPE is not among them.
         t.replyData("GET", kList, json::array({appRecord()}));
         t.replyData("GET", kApp, appRecord());
       },
       "",
       Failed},
      {"env update refused (401)",
       {"env", "set", "A=2"},
       [&](auto& t) {
         deployedHere();
         t.replyData("GET", kApp, appRecord());
         t.reply("PUT", kApp + "/env-vars", 401, "{}");
       },
       "",
       NotLoggedIn},
      {"destroy confirmed",
       {"destroy", "api"},
       [](auto& t) { t.replyData("DELETE", kApp, nullptr); },
       "api\n",
       Ok},
      {"destroy not confirmed", {"destroy", "api"}, none, "apx\n", Declined},
      {"destroy at the end of input", {"destroy", "api"}, none, "", Declined},
      {"destroy refused (500)",
       {"destroy", "api", "-y"},
       [](auto& t) { t.reply("DELETE", kApp, 500, "x"); },
       "",
       Failed},
      {"ssl renewal declined",
       {"ssl", "api"},
       [](auto& t) {
         // Without a certificate the command asks whether to renew. After "n" no renewal may be
         // sent, so no reply for one is scripted.
         t.replyData("GET", kApp + "/ssl-status", json{{"has_ssl", false}});
       },
       "n\n",
       Declined},
      {"ssl renewal by default",
       {"ssl", "api"},
       [](auto& t) {
         // Here the end of input counts as the default answer, yes, and the renewal is sent. For
         // destroy the same empty input is a refusal.
         t.replyData("GET", kApp + "/ssl-status", json{{"has_ssl", false}});
         t.replyData("POST", kApp + "/renew-ssl", nullptr);
       },
       "",
       Ok},
      {"ssl renewal refused",
       {"ssl", "api"},
       [](auto& t) {
         t.replyData("GET", kApp + "/ssl-status", json{{"has_ssl", false}});
         t.reply("POST", kApp + "/renew-ssl", 422, "{}");
       },
       "y\n",
       Failed},
      {"upgrade without a valid choice",
       {"upgrade", "api"},
       [](auto& t) { t.replyData("GET", "/api/container-app-plans", kPlans); },
       "9\n",
       Declined},
      {"upgrade at the end of input",
       {"upgrade", "api"},
       [](auto& t) { t.replyData("GET", "/api/container-app-plans", kPlans); },
       "",
       Declined},
      {"upgrade without plans",
       {"upgrade", "api"},
       [](auto& t) { t.reply("GET", "/api/container-app-plans", 500, "x"); },
       "1\n",
       Failed},
      {"upgrade to an unknown slug",
       {"upgrade", "api", "--plan", "nope"},
       [](auto& t) { t.replyData("GET", "/api/container-app-plans", kPlans); },
       "",
       Failed},
      {"upgrade refused (422)",
       {"upgrade", "api", "--plan", "app-1x"},
       [](auto& t) {
         // The plan is found, so the command gets as far as the PUT. Its refusal must end the run,
         // and no reply is scripted for the deploy call.
         t.replyData("GET", "/api/container-app-plans", kPlans);
         t.reply("PUT", kApp, 422, "{}");
       },
       "",
       Failed},
      {"usage refused (401)",
       {"usage", "api"},
       [](auto& t) { t.reply("GET", kApp + "/billing", 401, "{}"); },
       "",
       NotLoggedIn},
      {"plans failed",
       {"plans"},
       [](auto& t) { t.reply("GET", "/api/container-app-plans", 500, "x"); },
       "",
       Failed},
      {"apps refused (401)", {"apps"}, [](auto& t) { t.reply("GET", kList, 401, "{}"); }, "", NotLoggedIn},
      {"an empty app list", {"apps"}, [](auto& t) { t.replyData("GET", kList, json::array()); }, "", Ok},
      {"no choice at the app menu",
       {"info"},
       [](auto& t) {
         // Two apps make a choice necessary, and the input ends before one is made. The second
         // record has only an id and a name.
         t.replyData("GET", kList, json::array({appRecord(), json{{"id", "b2"}, {"name", "web"}}}));
       },
       "",
       Declined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    c.script(*http);
    Ran table = run(c.args, c.input);
    EXPECT_EQ(table.status, c.status) << table.out << table.err;
    // A successful run prints a document, so the checks below for an empty standard output apply
    // only to the other endings.
    if (c.status == Ok) continue;

    // The second run needs its own world and its own replies: the first has already used the
    // scripted ones and filled the terminal.
    fresh();
    c.script(*http);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "json"});
    Ran document = run(args, c.input);
    EXPECT_EQ(document.status, c.status) << document.err;
    EXPECT_EQ(document.out, "");
    // The line that ended the table run (the failure, the refusal) went to standard error.
    EXPECT_FALSE(document.err.empty());
    // The table run prints the same line at the end of its standard output. Only the last line is
    // compared because questions may come before it on standard error. The check for a non-empty
    // text above is needed, since every text ends with an empty one.
    EXPECT_TRUE(table.out.ends_with(lastLine(document.err))) << document.err << "\n---\n" << table.out;
  }
}

// Without a token every app command stops before any call, with status 4.
TEST_F(JsonAppsTest, NotLoggedIn) {
  // The file keeps an endpoint but no token. fresh() does not write it again, so the user stays
  // logged out for the whole loop.
  std::ofstream(root + "/home/.kest/config.json") << R"({"api_endpoint":"http://kest.test/api"})";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info", "api"},
                                             {"start", "api"},
                                             {"scale", "2", "api"},
                                             {"domain", "remove", "api"},
                                             {"status", "api"},
                                             {"logs", "api"},
                                             {"env", "list"},
                                             {"destroy", "api", "-y"},
                                             {"ssl", "api"},
                                             {"open", "api"},
                                             {"usage", "api"},
                                             {"upgrade", "api"}}) {
    // Only the first word is traced, which is enough here because no two entries share it.
    SCOPED_TRACE(args.front());
    fresh();
    Ran r = run(args);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "Chưa đăng nhập. Chạy: kest-container login\n");
  }
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace kest
