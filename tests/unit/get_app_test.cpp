#include "project/get_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_context.h"
#include "fake_transport.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kList = "/api/container-apps";

json app(const std::string& id, const std::string& name, const std::string& state) {
  return {{"id", id}, {"name", name}, {"state", state}};
}

// A logged-in user (config in a temporary HOME) in an empty project directory, with the
// service behind a scripted transport.
class GetAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    world.ctx.http = http;
    writeConfig(testing::kLoggedInConfig);
  }
  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }
  void writeProjectFile(const std::string& text) { std::ofstream(root + "/project/.kest.yml") << text; }
  void threeApps() {
    http->replyData(
        "GET", kList,
        json::array({app("1", "api", "running"), app("2", "web", "stopped"), app("3", "worker", "error")}));
  }
  static constexpr const char* kMenu =
      "Chọn app:\n  1. api (running)\n  2. web (stopped)\n  3. worker (error)\nSố: ";

  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  testing::TempDir scratch;
  std::string root;
};

// The commands make their own calls through the client getApp found the app with: same
// endpoint and token, and the configuration is not read again (here it is gone by then).
TEST_F(GetAppTest, TheAppComesWithTheClientItWasFoundWith) {
  http->replyData("GET", kList + "?search=web", json::array({app("7", "webshop", "running")}));
  http->replyData("GET", kList + "/7/metrics", json::object());
  auto got = getApp(world.ctx, {"web"});
  ASSERT_TRUE(got.has_value());
  fs::remove(root + "/home/.kest/config.json");

  ASSERT_TRUE(got->client.get("/container-apps/" + got->app.id + "/metrics"));
  ASSERT_EQ(http->requests.size(), 2u);
  const HttpRequest& call = http->requests.back();
  EXPECT_EQ(call.url, "http://kest.test/api/container-apps/7/metrics");
  bool bearer = false;
  for (const auto& [name, value] : call.headers) bearer |= name == "Authorization" && value == "Bearer tok";
  EXPECT_TRUE(bearer);
  EXPECT_EQ(world.out(), "");
}

TEST_F(GetAppTest, WithoutATokenPrintsTheNotLoggedInLineInRed) {
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  world.ctx.color = true;
  EXPECT_FALSE(getApp(world.ctx, {"web"}).has_value());
  EXPECT_EQ(world.out(), "\x1b[31mChưa đăng nhập. Chạy: kest-container login\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(GetAppTest, AnInvalidConfigIsReportedOnce) {
  writeConfig("{");
  EXPECT_FALSE(getApp(world.ctx, {}).has_value());
  EXPECT_TRUE(world.out().starts_with("✕ invalid config: ")) << world.out();
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(GetAppTest, AWordTakesTheFirstAppOfTheSearchWhateverItsName) {
  http->replyData("GET", kList + "?search=web",
                  json::array({app("7", "webshop", "running"), app("8", "web", "running")}));
  auto got = getApp(world.ctx, {"web", "ignored"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->app.id, "7");
  EXPECT_EQ(got->app.name, "webshop");
  EXPECT_EQ(world.out(), "");
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kList + "?search=web"});
}

TEST_F(GetAppTest, AWordWithoutMatchOrWithAFailedCallEndsWithOneRedLine) {
  writeProjectFile("name: shop\n");  // never consulted when a word is given
  http->replyData("GET", kList + "?search=ghost", json::array());
  http->replyData("GET", kList + "?search=odd", json{{"not", "a list"}});
  http->reply("GET", kList + "?search=web", 401, R"({"message":"bad token"})");
  const std::pair<std::string, std::string> cases[] = {
      {"ghost", "✕ Không tìm thấy app: ghost\n"},
      // An object is no list of apps: an unreadable reply, not "no such app".
      {"odd", "✕ invalid response: expected a list as data, found an object\n"},
      {"web", "✕ unauthorized: token expired or invalid. Run: kest auth login\n"},
  };
  for (const auto& [word, line] : cases) {
    world.term.stdoutText.clear();
    EXPECT_FALSE(getApp(world.ctx, {word}).has_value()) << word;
    EXPECT_EQ(world.out(), line);
  }
  EXPECT_EQ(http->requests.size(), 3u);
}

TEST_F(GetAppTest, TheProjectFileNameIsSearchedFirst) {
  writeProjectFile("# Kest Container config\nname: shop\r\napp_id: ignored\n");
  http->replyData("GET", kList + "?search=shop", json::array({app("5", "shop", "running")}));
  auto got = getApp(world.ctx, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->app.id, "5");
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kList + "?search=shop"});
  EXPECT_EQ(world.out(), "");
}

TEST_F(GetAppTest, AProjectNameTheServiceDoesNotKnowFallsThroughSilently) {
  writeProjectFile("name: gone\n");
  for (bool searchFails : {false, true}) {
    SCOPED_TRACE(searchFails);
    auto transport = std::make_shared<testing::FakeTransport>();
    world.ctx.http = transport;
    world.term.stdoutText.clear();
    if (searchFails) {
      transport->reply("GET", kList + "?search=gone", 500, "down");
    } else {
      transport->replyData("GET", kList + "?search=gone", json::array());
    }
    transport->replyData("GET", kList, json::array({app("9", "only", "running")}));
    auto got = getApp(world.ctx, {});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->app.name, "only");
    EXPECT_EQ(world.out(), "");
    EXPECT_EQ(transport->calls(),
              (std::vector<std::string>{"GET " + kList + "?search=gone", "GET " + kList}));
  }
}

TEST_F(GetAppTest, NoAppsOrAFailedListSaysSoInRed) {
  http->replyData("GET", kList, json::array());
  EXPECT_FALSE(getApp(world.ctx, {}).has_value());
  EXPECT_EQ(world.out(), "Chưa có app nào\n");

  auto failing = std::make_shared<testing::FakeTransport>();
  failing->reply("GET", kList, 500, "down");
  world.ctx.http = failing;
  world.term.stdoutText.clear();
  EXPECT_FALSE(getApp(world.ctx, {}).has_value());
  EXPECT_EQ(world.out(), "✕ server error (500): down\n");

  // An unreadable list is not an empty one.
  auto unreadable = std::make_shared<testing::FakeTransport>();
  unreadable->reply("GET", kList, 200, R"({"data":{"id":"a1"}})");
  world.ctx.http = unreadable;
  world.term.stdoutText.clear();
  EXPECT_FALSE(getApp(world.ctx, {}).has_value());
  EXPECT_EQ(world.out(), "✕ invalid response: expected a list as data, found an object\n");
}

TEST_F(GetAppTest, ASingleAppIsTakenWithoutAsking) {
  http->replyData("GET", kList, json::array({app("1", "solo", "running")}));
  world.term.input = "2\n";
  auto got = getApp(world.ctx, {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->app.name, "solo");
  EXPECT_EQ(world.out(), "");
  // The input was left for whoever reads next.
  auto line = world.term.readLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "2");
}

TEST_F(GetAppTest, SeveralAppsAreOfferedAndTheAnswerPicksOne) {
  threeApps();
  const std::pair<std::string, const char*> picks[] = {
      {"2\n", "web"}, {" 3 \n", "worker"}, {"1", "api"}, {"+2x\n", "web"}};
  for (const auto& [input, name] : picks) {
    SCOPED_TRACE(input);
    testing::FakeWorld w;
    w.env = world.env;
    w.ctx.cwd = world.ctx.cwd;
    w.ctx.http = http;
    w.term.input = input;
    auto got = getApp(w.ctx, {});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->app.name, name);
    EXPECT_EQ(w.out(), kMenu);
  }
}

TEST_F(GetAppTest, AnAnswerOutOfRangeOrNoNumberEndsSilently) {
  threeApps();
  for (const char* input : {"0\n", "4\n", "x\n", "-1\n", "\n", "", "99999999999999999999999\n"}) {
    SCOPED_TRACE(input);
    testing::FakeWorld w;
    w.env = world.env;
    w.ctx.cwd = world.ctx.cwd;
    w.ctx.http = http;
    w.term.input = input;
    EXPECT_FALSE(getApp(w.ctx, {}).has_value());
    EXPECT_EQ(w.out(), kMenu);
  }
}

TEST_F(GetAppTest, OnlyOneLineOfInputIsConsumed) {
  threeApps();
  world.term.input = "2\nnext\n";
  ASSERT_TRUE(getApp(world.ctx, {}).has_value());
  auto line = world.term.readLine();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "next");
}

}  // namespace
}  // namespace kest
