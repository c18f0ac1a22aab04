/*
 * Checks how getApp settles which app a command acts on: from a word on the command line, else
 * from the project file, else, for a read, from the account's list with a menu. Each test puts the
 * config, project file, typed input and scripted replies in place first, then calls getApp and
 * compares the app or outcome with the printed text and, in many cases, the exact requests.
 * AppAccess is the main switch: a read may fall back to a near match or the list, a change may
 * not. The fixture's world and transport gather output and requests as they go, so the table tests
 * clear the text and bring a new transport where rows must not mix.
 */
#include "project/get_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <tuple>

#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The path as the transport sees it, with the endpoint's own "/api" in front; calls made through
// the client start at "/container-apps".
const std::string kList = "/api/container-apps";

json app(const std::string& id, const std::string& name, const std::string& state) {
  return {{"id", id}, {"name", name}, {"state", state}};
}

// A logged-in user (config in a temporary HOME) in an empty project directory, with the
// service behind a scripted transport.
class GetAppTest : public ::testing::Test {
 protected:
  // The directories must exist before writeConfig runs, because an ofstream does not create them
  // and would fail without a word. The project directory starts without a .kest.yml, so a test
  // that needs one writes it itself.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    world.ctx.http = http;
    writeConfig(testing::kLoggedInConfig);
  }
  // Opening the stream truncates the file, so a second call replaces the config from SetUp. The
  // temporary stream closes at the end of the statement, which puts the text on disk before getApp
  // reads it.
  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }
  void writeProjectFile(const std::string& text) { std::ofstream(root + "/project/.kest.yml") << text; }
  // The order matters: the menu numbers the apps as the list gives them, so 2 stands for "web"
  // whatever the ids are.
  void threeApps() {
    http->replyData(
        "GET", kList,
        json::array({app("1", "api", "running"), app("2", "web", "stopped"), app("3", "worker", "error")}));
  }
  // Ends right after the prompt with no line feed, since the answer is typed on the same line.
  static constexpr const char* kMenu =
      "Chọn app:\n  1. api (running)\n  2. web (stopped)\n  3. worker (error)\nSố: ";

  testing::FakeWorld world;
  // Shared with the context, so a test can still script replies and look at the requests after
  // handing it over.
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  testing::TempDir scratch;
  std::string root;
};

// The commands make their own calls through the client getApp found the app with: same
// endpoint and token, and the configuration is not read again (here it is gone by then).
TEST_F(GetAppTest, TheAppComesWithTheClientItWasFoundWith) {
  // The search returns only "webshop" for the word "web"; a read accepts such a single near match,
  // and its id 7 must then show up in the second call.
  http->replyData("GET", kList + "?search=web", json::array({app("7", "webshop", "running")}));
  http->replyData("GET", kList + "/7/metrics", json::object());
  auto got = getApp(world.ctx, {"web"}, AppAccess::Read);
  ASSERT_TRUE(got.ok());
  // With the config gone, the next call can succeed only if the client already holds the endpoint
  // and the token.
  fs::remove(root + "/home/.kest/config.json");

  ASSERT_TRUE(got->client.get("/container-apps/" + got->app.id + "/metrics"));
  // Stops the test before back() is called on a list that might be empty.
  ASSERT_EQ(http->requests.size(), 2u);
  const HttpRequest& call = http->requests.back();
  EXPECT_EQ(call.url, "http://kest.test/api/container-apps/7/metrics");
  bool bearer = false;
  // The or-assignment collects over all headers, so the position of Authorization among them does
  // not matter.
  for (const auto& [name, value] : call.headers) bearer |= name == "Authorization" && value == "Bearer tok";
  EXPECT_TRUE(bearer);
  EXPECT_EQ(world.out(), "");
}

TEST_F(GetAppTest, WithoutATokenPrintsTheNotLoggedInLineInRed) {
  // The endpoint is present and the token is not, so the refusal comes from the missing token. It
  // must come before any request is sent.
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  world.ctx.color = true;
  auto got = getApp(world.ctx, {"web"}, AppAccess::Read);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.outcome(), Outcome::NotLoggedIn);
  EXPECT_EQ(world.out(), "\x1b[31mChưa đăng nhập. Chạy: kest-container login\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(GetAppTest, AnInvalidConfigIsReportedOnce) {
  // An object that is never closed is not JSON. Only the start of the message is compared, and no
  // request may go out with a config that could not be read.
  writeConfig("{");
  auto got = getApp(world.ctx, {}, AppAccess::Change);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.outcome(), Outcome::Failed);
  EXPECT_TRUE(world.out().starts_with("✕ invalid config: ")) << world.out();
  EXPECT_TRUE(http->requests.empty());
}

// The search matches parts of names ("web" finds "web2"): a command acts on the app the word
// names exactly, and one that changes the app never on anything else. The refusal names
// what did match.
TEST_F(GetAppTest, AWordResolvesToTheAppItNamesExactly) {
  const json web2 = app("11", "web2", "running");
  const json web3 = app("12", "web3", "running");
  const json web = app("13", "web", "running");
  const std::string refusal = "✕ Không tìm thấy app: web\n";
  struct Case {
    const char* what;
    json found;
    AppAccess access;
    std::string id;  // empty: refused
    std::string out;
  };
  // Every row searches for "web". With [web2, web, web3] the exact name gives 13 although it comes
  // second. With [web2] alone a change is refused and a read takes 11, but [web2, web3] is refused
  // for a read too, as there is no single result. An id equal to the word wins over a name equal
  // to it. Of six near names the sixth, web6, is not shown, and "Web" counts only as a near name
  // because case matters.
  const Case cases[] = {
      {"exact name after a longer one", json::array({web2, web, web3}), AppAccess::Change, "13", ""},
      {"exact name, read", json::array({web2, web}), AppAccess::Read, "13", ""},
      {"id before a name", json::array({app("web", "other", "x"), web}), AppAccess::Change, "web", ""},
      {"one near miss, change", json::array({web2}), AppAccess::Change, "",
       refusal + "  Có thể bạn muốn: web2\n"},
      {"one near miss, read", json::array({web2}), AppAccess::Read, "11", ""},
      {"several near misses, change", json::array({web2, web3}), AppAccess::Change, "",
       refusal + "  Có thể bạn muốn: web2, web3\n"},
      {"several near misses, read", json::array({web2, web3}), AppAccess::Read, "",
       refusal + "  Có thể bạn muốn: web2, web3\n"},
      {"at most five names",
       json::array({app("1", "web1", "x"), web2, web3, app("4", "web4", "x"), app("5", "web5", "x"),
                    app("6", "web6", "x")}),
       AppAccess::Read, "", refusal + "  Có thể bạn muốn: web1, web2, web3, web4, web5\n"},
      {"case differs", json::array({app("9", "Web", "x")}), AppAccess::Change, "",
       refusal + "  Có thể bạn muốn: Web\n"},
      {"nothing found", json::array(), AppAccess::Read, "", refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A transport of its own lets each row script a different reply for the same search and keeps
    // calls() to this row.
    auto transport = std::make_shared<testing::FakeTransport>();
    transport->replyData("GET", kList + "?search=web", c.found);
    world.ctx.http = transport;
    world.term.stdoutText.clear();
    auto got = getApp(world.ctx, {"web"}, c.access);
    // An empty id in the row stands for a refusal, so success is expected exactly when an id is
    // given.
    EXPECT_EQ(got.ok(), !c.id.empty());
    if (got) {
      EXPECT_EQ(got->app.id, c.id);
    }
    EXPECT_EQ(world.out(), c.out);
    // One search settles the matter in each row: a refusal does not go on to fetch the whole list.
    EXPECT_EQ(transport->calls(), std::vector<std::string>{"GET " + kList + "?search=web"});
  }
}

TEST_F(GetAppTest, TheRefusalIsRedAndTheNamesGrey) {
  http->replyData("GET", kList + "?search=web", json::array({app("11", "web2", "running")}));
  world.ctx.color = true;
  EXPECT_FALSE(getApp(world.ctx, {"web"}, AppAccess::Change).ok());
  // Two separately coloured lines, red and then grey, each with its own reset after the line feed.
  EXPECT_EQ(world.out(),
            "\x1b[31m✕ Không tìm thấy app: web\n\x1b[0m\x1b[90m  Có thể bạn muốn: web2\n\x1b[0m");
}

TEST_F(GetAppTest, AWordWithoutMatchOrWithAFailedCallEndsWithOneRedLine) {
  writeProjectFile("name: shop\n");  // never consulted when a word is given
  http->replyData("GET", kList + "?search=ghost", json::array());
  http->replyData("GET", kList + "?search=odd", json{{"not", "a list"}});
  http->reply("GET", kList + "?search=web", 401, R"({"message":"bad token"})");
  const std::tuple<std::string, std::string, Outcome> cases[] = {
      {"ghost", "✕ Không tìm thấy app: ghost\n", Outcome::Failed},
      // An object is no list of apps: an unreadable reply, not "no such app".
      {"odd", "✕ invalid response: expected a list as data, found an object\n", Outcome::Failed},
      // A refused token is told apart: the command exits as not logged in.
      {"web", "✕ unauthorized: token expired or invalid. Run: kest-container login\n", Outcome::NotLoggedIn},
  };
  for (const auto& [word, line, outcome] : cases) {
    // The transport is shared by the three words, each with its own search path, but the printed
    // text has to start empty for each.
    world.term.stdoutText.clear();
    auto got = getApp(world.ctx, {word}, AppAccess::Read);
    ASSERT_FALSE(got.ok()) << word;
    EXPECT_EQ(got.outcome(), outcome) << word;
    EXPECT_EQ(world.out(), line);
  }
  // One request per word: no retry after the 401, and no fallback to the project file or to the
  // full list.
  EXPECT_EQ(http->requests.size(), 3u);
}

// Without a word the project file names the app: its app_id first (read by id; a 404 means the
// app is gone), else its exact name in the search. A change takes nothing else: no near match,
// not the account's only app, no pick; a read may still take the search's single result and
// go on to the account's apps.
TEST_F(GetAppTest, WithoutAWordTheProjectFileNamesTheApp) {
  const std::string gone = "✕ Không tìm thấy app: shop (.kest.yml). Ghi tên app sau lệnh.\n";
  const std::string byId = "GET " + kList + "/a5";
  const std::string byName = "GET " + kList + "?search=shop";
  const std::string all = "GET " + kList;
  struct Case {
    const char* what;
    std::string projectFile;
    // Fills the row's transport before getApp runs. Some change rows also script replies that must
    // not be used, so that a wrong fallback would find an app and fail the row.
    std::function<void(testing::FakeTransport&)> script;
    AppAccess access;
    std::string id;  // empty: none
    std::string out;
    // Compared in order and in full, so a call too many fails a row just as a missing one does.
    std::vector<std::string> calls;
    // Looked at only when no app came back; rows that name an id are judged by that id.
    Outcome outcome = Outcome::Failed;
  };
  const auto deleted = [](testing::FakeTransport& t) { t.reply("GET", kList + "/a5", 404, "{}"); };
  const auto onlyOther = [](testing::FakeTransport& t) {
    t.replyData("GET", kList, json::array({app("9", "other", "running")}));
  };
  const std::vector<Case> cases = {
      {"the app_id, whatever the search would say",
       "name: shop\napp_id: a5\n",
       [](auto& t) {
         t.replyData("GET", kList + "/a5", app("a5", "shop", "running"));
         // A tempting second answer: the search would give 6, but the id from the file has already
         // settled on a5, so this is not asked for.
         t.replyData("GET", kList + "?search=shop", json::array({app("6", "shop", "running")}));
       },
       AppAccess::Change,
       "a5",
       "",
       {byId}},
      {"a record that does not repeat its id",
       "app_id: a5\n",
       [](auto& t) {
         // The reply has no id, so the expected a5 can only come from the id that was asked for.
         t.replyData("GET", kList + "/a5", json{{"name", "shop"}});
       },
       AppAccess::Change,
       "a5",
       "",
       {byId}},
      {"app_id gone, the exact name after a near one",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         deleted(t);
         // The near name comes first, so taking the first result would give 6 instead of 5.
         t.replyData("GET", kList + "?search=shop",
                     json::array({app("6", "shop2", "running"), app("5", "shop", "running")}));
       },
       AppAccess::Change,
       "5",
       "",
       {byId, byName}},
      {"the record of another app is not the project's",
       "name: shop\napp_id: a5\n",
       [](auto& t) {
         // The record asked for as a5 calls itself a9. It is treated like a missing one: the
         // search by name follows, and when that is empty the change is refused.
         t.replyData("GET", kList + "/a5", app("a9", "elsewhere", "running"));
         t.replyData("GET", kList + "?search=shop", json::array());
       },
       AppAccess::Change,
       "",
       gone,
       {byId, byName}},
      {"app_id gone, only a near name, change",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         deleted(t);
         t.replyData("GET", kList + "?search=shop", json::array({app("6", "shop2", "running")}));
         // Both a near match (6) and a lone app (9) are within reach here, and a change must take
         // neither.
         onlyOther(t);
       },
       AppAccess::Change,
       "",
       gone,
       {byId, byName}},
      {"app_id gone, only a near name, read",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         deleted(t);
         // The same near match as in the row above, now for a read: 6 is accepted and the
         // account's list is not fetched.
         t.replyData("GET", kList + "?search=shop", json::array({app("6", "shop2", "running")}));
       },
       AppAccess::Read,
       "6",
       "",
       {byId, byName},
       Outcome::Ok},
      {"app_id gone, the account's only app, change",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         deleted(t);
         t.replyData("GET", kList + "?search=shop", json::array());
         // The list is scripted but must not be called: a change stops after the empty search,
         // whereas the read in the next row goes on and takes 9.
         onlyOther(t);
       },
       AppAccess::Change,
       "",
       gone,
       {byId, byName}},
      {"app_id gone, the account's only app, read",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         deleted(t);
         t.replyData("GET", kList + "?search=shop", json::array());
         onlyOther(t);
       },
       AppAccess::Read,
       "9",
       "",
       {byId, byName, all},
       Outcome::Ok},
      {"several near names, read: the account's apps",
       "name: shop\n",
       [&](auto& t) {
         // Two near names leave no single result, so the read moves on to the list and takes its
         // only app, 9. With a word on the command line the same situation is a refusal.
         t.replyData("GET", kList + "?search=shop",
                     json::array({app("6", "shop2", "running"), app("7", "shop3", "running")}));
         onlyOther(t);
       },
       AppAccess::Read,
       "9",
       "",
       {byName, all},
       Outcome::Ok},
      {"the name alone",
       "# Kest Container config\nname: shop\r\n",
       [](auto& t) {
         // The file has a comment line and a CRLF ending. The carriage return must not become part
         // of the name, or the search would ask for something other than "shop" and miss this
         // reply.
         t.replyData("GET", kList + "?search=shop", json::array({app("5", "shop", "running")}));
       },
       AppAccess::Change,
       "5",
       "",
       {byName}},
      {"app_id alone, gone",
       "app_id: a5\n",
       deleted,
       AppAccess::Change,
       "",
       "✕ Không tìm thấy app: a5 (.kest.yml). Ghi tên app sau lệnh.\n",
       {byId}},
      {"a failed read by id ends a change",
       "name: shop\napp_id: a5\n",
       [](auto& t) { t.reply("GET", kList + "/a5", 500, "down"); },
       AppAccess::Change,
       "",
       "✕ server error (500): down\n",
       {byId}},
      {"a refused token ends it as not logged in",
       "name: shop\napp_id: a5\n",
       [](auto& t) { t.reply("GET", kList + "/a5", 401, "{}"); },
       AppAccess::Change,
       "",
       "✕ unauthorized: token expired or invalid. Run: kest-container login\n",
       {byId},
       Outcome::NotLoggedIn},
      {"a failed search ends a change",
       "name: shop\n",
       [](auto& t) { t.reply("GET", kList + "?search=shop", 500, "down"); },
       AppAccess::Change,
       "",
       "✕ server error (500): down\n",
       {byName}},
      {"a read goes on past failed calls",
       "name: shop\napp_id: a5\n",
       [&](auto& t) {
         t.reply("GET", kList + "/a5", 500, "down");
         // Both the read by id and the search fail, yet a read prints neither error as long as the
         // list still yields an app.
         t.reply("GET", kList + "?search=shop", 500, "down");
         onlyOther(t);
       },
       AppAccess::Read,
       "9",
       "",
       {byId, byName, all},
       Outcome::Ok},
      {"an unreadable record ends a change",
       "app_id: a5\n",
       [](auto& t) {
         // The id matches but the name is a number, so the record cannot be read. That is reported
         // as an invalid response and not as a missing app.
         t.replyData("GET", kList + "/a5", json{{"id", "a5"}, {"name", 5}});
       },
       AppAccess::Change,
       "",
       "✕ invalid response: name is a number, expected a string\n",
       {byId}},
      {"a project file that names no app",
       "plan: app-1x\n",
       onlyOther,
       AppAccess::Change,
       "",
       "✕ Không tìm thấy app: .kest.yml không ghi tên app. Ghi tên app sau lệnh.\n",
       {}},
      {"an exact name without an id is no app",
       "name: shop\n",
       [](auto& t) {
         // The name fits exactly, but without an id there is nothing to address later calls to, so
         // the record does not count as a match.
         t.replyData("GET", kList + "?search=shop", json::array({json{{"name", "shop"}}}));
       },
       AppAccess::Change,
       "",
       "✕ Không tìm thấy app: shop (.kest.yml). Ghi tên app sau lệnh.\n",
       {byName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwrites the file of the previous row, since all rows share one project directory.
    writeProjectFile(c.projectFile);
    auto transport = std::make_shared<testing::FakeTransport>();
    c.script(*transport);
    world.ctx.http = transport;
    world.term.stdoutText.clear();
    auto got = getApp(world.ctx, {}, c.access);
    EXPECT_EQ(got.ok(), !c.id.empty());
    if (got) {
      EXPECT_EQ(got->app.id, c.id);
    } else {
      EXPECT_EQ(got.outcome(), c.outcome);
    }
    EXPECT_EQ(world.out(), c.out);
    EXPECT_EQ(transport->calls(), c.calls);
  }
}

// The id is read back from the file as it was written: one segment of the path, whatever it holds.
TEST_F(GetAppTest, TheProjectFilesIdIsOneSegmentOfThePath) {
  // The slash and the question mark would change the request if sent as they are: the path would
  // gain a "stop" segment and an empty query. They have to travel as %2F and %3F.
  writeProjectFile("name: shop\napp_id: app-1001/stop?\n");
  http->replyData("GET", kList + "/app-1001%2Fstop%3F", app("app-1001/stop?", "shop", "running"));
  auto got = getApp(world.ctx, {}, AppAccess::Change);
  ASSERT_TRUE(got.ok()) << world.out();
  // Only the request is escaped; the app keeps the id in its plain form.
  EXPECT_EQ(got->app.id, "app-1001/stop?");
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kList + "/app-1001%2Fstop%3F"});
}

// A change with neither a word nor a project file has no app to act on, and asks for none.
TEST_F(GetAppTest, AChangeWithoutAWordOrProjectFileIsRefused) {
  threeApps();
  // An answer is ready and three apps are scripted, so a menu would have succeeded. The test shows
  // that neither is touched.
  world.term.input = "2\n";
  world.ctx.color = true;
  auto got = getApp(world.ctx, {}, AppAccess::Change);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.outcome(), Outcome::Failed);
  EXPECT_EQ(world.out(),
            "\x1b[31m✕ Không tìm thấy app: thư mục này chưa có .kest.yml. Ghi tên app sau lệnh.\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
  auto line = world.term.readLine();  // nothing was read
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "2");
}

// The file's words are outside text: shown safe to print.
TEST_F(GetAppTest, TheRefusalShowsTheProjectFilesNameSanitised) {
  // The name holds a terminal sequence, ESC ] 0 ; up to BEL, which would set the window title if
  // printed raw.
  writeProjectFile("name: sh\x1b]0;x\x07op\n");
  // The search gets the file's exact bytes, percent-encoded. Only the printed refusal turns the
  // control characters into visible \x1b and \x07.
  http->replyData("GET", kList + "?search=sh%1B%5D0%3Bx%07op", json::array());
  EXPECT_FALSE(getApp(world.ctx, {}, AppAccess::Change).ok());
  EXPECT_EQ(world.out(), "✕ Không tìm thấy app: sh\\x1b]0;x\\x07op (.kest.yml). Ghi tên app sau lệnh.\n");
}

TEST_F(GetAppTest, NoAppsOrAFailedListSaysSoInRed) {
  http->replyData("GET", kList, json::array());
  EXPECT_FALSE(getApp(world.ctx, {}, AppAccess::Read).ok());
  // An account without apps gets a plain line with no failure mark, unlike the two failed lists
  // below.
  EXPECT_EQ(world.out(), "Chưa có app nào\n");

  // A new transport, because the first one already answers the list path with an empty array.
  auto failing = std::make_shared<testing::FakeTransport>();
  failing->reply("GET", kList, 500, "down");
  world.ctx.http = failing;
  world.term.stdoutText.clear();
  EXPECT_FALSE(getApp(world.ctx, {}, AppAccess::Read).ok());
  EXPECT_EQ(world.out(), "✕ server error (500): down\n");

  // An unreadable list is not an empty one.
  auto unreadable = std::make_shared<testing::FakeTransport>();
  // The call succeeds with status 200 but data is an object. Reading that as "no apps" would hide
  // the fault, so the shape is named in the message.
  unreadable->reply("GET", kList, 200, R"({"data":{"id":"a1"}})");
  world.ctx.http = unreadable;
  world.term.stdoutText.clear();
  EXPECT_FALSE(getApp(world.ctx, {}, AppAccess::Read).ok());
  EXPECT_EQ(world.out(), "✕ invalid response: expected a list as data, found an object\n");
}

TEST_F(GetAppTest, ASingleAppIsTakenWithoutAsking) {
  http->replyData("GET", kList, json::array({app("1", "solo", "running")}));
  // Typed input is waiting although no question should be asked; it must still be there
  // afterwards.
  world.term.input = "2\n";
  auto got = getApp(world.ctx, {}, AppAccess::Read);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->app.name, "solo");
  EXPECT_EQ(world.out(), "");
  // The input was left for whoever reads next.
  auto line = world.term.readLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "2");
}

TEST_F(GetAppTest, SeveralAppsAreOfferedAndTheAnswerPicksOne) {
  threeApps();
  // The answer is read leniently: blanks around the number are skipped, a last line without a line
  // feed counts, and "+2x" is taken as 2, the sign allowed and the rest ignored.
  const std::pair<std::string, const char*> picks[] = {
      {"2\n", "web"}, {" 3 \n", "worker"}, {"1", "api"}, {"+2x\n", "web"}};
  for (const auto& [input, name] : picks) {
    SCOPED_TRACE(input);
    // Each answer gets its own world, with the environment and directory copied from the fixture
    // so that the same config is found. The shared transport gives the same list each time.
    testing::FakeWorld w;
    w.env = world.env;
    w.ctx.cwd = world.ctx.cwd;
    w.ctx.http = http;
    w.term.input = input;
    auto got = getApp(w.ctx, {}, AppAccess::Read);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->app.name, name);
    EXPECT_EQ(w.out(), kMenu);
  }
}

// The user did not choose: a cancel, not a failure.
TEST_F(GetAppTest, AnAnswerOutOfRangeOrNoNumberEndsSilentlyAsDeclined) {
  threeApps();
  // 0 and 4 lie just outside the valid 1 to 3, and the empty string is the end of input. The long
  // run of nines does not fit a 64-bit integer and must not wrap round to a valid choice.
  for (const char* input : {"0\n", "4\n", "x\n", "-1\n", "\n", "", "99999999999999999999999\n"}) {
    SCOPED_TRACE(input);
    testing::FakeWorld w;
    w.env = world.env;
    w.ctx.cwd = world.ctx.cwd;
    w.ctx.http = http;
    w.term.input = input;
    auto got = getApp(w.ctx, {}, AppAccess::Read);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.outcome(), Outcome::Declined);
    // The menu is the whole output: no error line follows a bad answer, and the question is not
    // asked again.
    EXPECT_EQ(w.out(), kMenu);
  }
}

TEST_F(GetAppTest, OnlyOneLineOfInputIsConsumed) {
  threeApps();
  // The second line belongs to whatever reads next, such as a later prompt, so choosing an app
  // must not swallow it.
  world.term.input = "2\nnext\n";
  ASSERT_TRUE(getApp(world.ctx, {}, AppAccess::Read).ok());
  auto line = world.term.readLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "next");
}

}  // namespace
}  // namespace kest
