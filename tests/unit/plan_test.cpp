// Plan selection against a scripted service: the slug path, the numbered list and its
// prompt, and the one failure line.
#include "deploy/plan.h"

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "api/client.h"
#include "fake_context.h"
#include "fake_transport.h"

namespace kest {
namespace {

using nlohmann::json;

// The path as the transport sees it: the client's base URL already ends in /api, and recorded
// calls carry the path with that prefix. Scripted replies must be registered under the same full
// path.
const std::string kPlans = "/api/container-app-plans";

// The second plan alone carries storage, so the listing also covers plans that lack it. Its price
// of 1312.5 has a fraction on purpose: the listing shows 1.312đ, not 1.313đ.
json threePlans() {
  return json::array({
      {{"id", "p1"},
       {"slug", "app-05x"},
       {"name", "Starter"},
       {"cpu", 500},
       {"memory", 512},
       {"price_hourly", 150}},
      {{"id", "p2"},
       {"slug", "app-1x"},
       {"name", "Standard"},
       {"cpu", 1000},
       {"memory", 1024},
       {"storage", 10240},
       {"price_hourly", 1312.5}},
      {{"id", "p3"},
       {"slug", "app-2x"},
       {"name", "Professional"},
       {"cpu", 2000},
       {"memory", 2048},
       {"price_hourly", 2600}},
  });
}

// Names are padded to ten columns and followed by two spaces: Starter takes 7 + 3 + 2 = 12
// columns. Professional is already 12 wide, so it gets just the two spaces and pushes its own row
// to the right. Memory turns from MB to GB at 1024.
const std::string kListing =
    "  📦 Chọn gói (tất cả miễn phí 7 ngày):\n"
    "\n"
    "    [1]  Starter     0.5 vCPU · 512MB RAM · 150đ/giờ\n"
    "    [2]  Standard    1.0 vCPU · 1GB RAM · 1.312đ/giờ\n"
    "    [3]  Professional  2.0 vCPU · 2GB RAM · 2.600đ/giờ\n"
    "\n"
    "  Chọn gói [1-3] (mặc định 1): ";

// Removes colour sequences (ESC, bracket, digits or semicolons, m) and nothing else, so any other
// control sequence in the output would still break a comparison with the plain listing.
std::string stripColour(const std::string& text) {
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, sgr, "");
}

class PlanTest : public ::testing::Test {
 protected:
  // Registered once per test, yet the table tests call select many times and need this reply to
  // answer each of those calls.
  void SetUp() override { http->replyData("GET", kPlans, threePlans()); }

  // Each call gets a new world, so output and unread input never carry over from an earlier call,
  // while the transport and its recorded requests do. The world outlives the call so that a test
  // can inspect what was printed and what input is left.
  Reported<PlanInfo> select(const std::string& input, const std::string& slug = "",
                            PlanDefault fallback = PlanDefault::First) {
    world = std::make_unique<testing::FakeWorld>();
    world->term.input = input;
    // Copied on each call, so a test has to set color before it calls select.
    world->ctx.color = color;
    return selectPlan(world->ctx, client, slug, fallback);
  }

  // Must stay declared before client, whose initializer takes this pointer; members are
  // initialized in declaration order.
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Client client{"http://kest.test/api", "tok", std::chrono::seconds(30), http};
  std::unique_ptr<testing::FakeWorld> world;
  bool color = false;
};

TEST_F(PlanTest, ListsThePlansAndTakesTheFirstOnAnEmptyAnswer) {
  auto plan = select("\n");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "p1");
  EXPECT_EQ(plan->slug, "app-05x");
  EXPECT_EQ(world->out(), kListing);
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kPlans});
}

// The whole line has to be a number once surrounding whitespace is gone: "2x" and "2.0" are not
// read as 2, while "+2" and "03" count as 2 and 3. A number too large for an integer falls back
// like any other wrong answer.
TEST_F(PlanTest, AnswersOutsideTheListFallBackToTheFirst) {
  const struct {
    std::string input;
    std::string id;
  } cases[] = {
      {"7\n", "p1"},
      {"0\n", "p1"},
      {"-1\n", "p1"},
      {"two\n", "p1"},
      {"2x\n", "p1"},
      {"2.0\n", "p1"},
      {"99999999999999999999999\n", "p1"},
      {"", "p1"},  // end of input
      {" 2 \n", "p2"},
      {"\t2\r\n", "p2"},
      {"+2\n", "p2"},
      {"3", "p3"},  // a last line without a line feed
      {"03\n", "p3"},
  };
  for (const auto& c : cases) {
    auto plan = select(c.input);
    ASSERT_TRUE(plan) << c.input;
    EXPECT_EQ(plan->id, c.id) << c.input;
    EXPECT_EQ(world->out(), kListing) << c.input;  // no message for a wrong answer
  }
}

// Without a default only a number from the list picks a plan; the prompt offers none.
TEST_F(PlanTest, WithoutADefaultOnlyANumberOfTheListPicks) {
  // Cuts the listing at its last default hint and puts the colon back, so the prompt ends in
  // "[1-3]: ".
  const std::string listing = kListing.substr(0, kListing.rfind(" (mặc định 1)")) + ": ";
  // Starts with a line feed because the prompt leaves the output in the middle of a line.
  const std::string refused = "\n  ⚠ Chưa chọn gói hợp lệ — không thay đổi gì.\n";
  const struct {
    std::string input;
    std::string id;  // empty: none picked
  } cases[] = {
      {"", ""},     {"\n", ""},      {"4\n", ""}, {"0\n", ""},    {"x\n", ""},
      {"2x\n", ""}, {" 2 \n", "p2"}, {"3", "p3"}, {"+1\n", "p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto plan = select(c.input, "", PlanDefault::None);
    EXPECT_EQ(plan.ok(), !c.id.empty());
    if (plan) {
      EXPECT_EQ(plan->id, c.id);
    } else {
      // A missing choice is Declined, distinct from the Failed that an unknown slug or a service
      // error gives.
      EXPECT_EQ(plan.outcome(), Outcome::Declined);
    }
    EXPECT_EQ(world->out(), listing + (c.id.empty() ? refused : ""));
  }
}

// The rest of the input must stay available to whatever prompts next, so selection may not read
// ahead past the first line feed.
TEST_F(PlanTest, ReadsExactlyOneLine) {
  auto plan = select("2\nnext\n");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "p2");
  auto next = world->term.readLine();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "next");
}

TEST_F(PlanTest, ColouredNamesArePaddedByVisibleWidth) {
  color = true;
  EXPECT_TRUE(select("\n"));
  const std::string out = world->out();
  // The colours change nothing in the visible columns.
  EXPECT_EQ(stripColour(out), kListing);
  // The reset comes before the padding. Starter with its colour codes is 16 bytes, so padding by
  // length would add no spaces to reach ten columns; by visible width it adds three.
  EXPECT_NE(out.find("    \x1b[33m[1]\x1b[0m  \x1b[36mStarter\x1b[0m     0.5 vCPU"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[36mProfessional\x1b[0m  2.0 vCPU"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1m  📦 Chọn gói (tất cả miễn phí 7 ngày):"), std::string::npos) << out;
}

TEST_F(PlanTest, VietnameseNamesPadByCharactersNotBytes) {
  http = std::make_shared<testing::FakeTransport>();
  // The client holds the transport it was built with, so replacing http alone would still serve
  // the three plans from SetUp.
  client = Client("http://kest.test/api", "tok", std::chrono::seconds(30), http);
  http->replyData(
      "GET", kPlans,
      json::array({{{"id", "a"}, {"name", "Cơ bản"}, {"cpu", 250}, {"memory", 256}, {"price_hourly", 0}}}));
  EXPECT_TRUE(select("\n"));
  // "Cơ bản" is six characters but more bytes in UTF-8; it needs four spaces of padding plus the
  // two separators. 250 shows as 0.2 vCPU, not 0.3, and a price of zero is still printed.
  EXPECT_NE(world->out().find("    [1]  Cơ bản      0.2 vCPU · 256MB RAM · 0đ/giờ\n"), std::string::npos)
      << world->out();
}

TEST_F(PlanTest, SlugMatchesExactlyAndPrintsNothing) {
  auto plan = select("", "app-1x");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "p2");
  EXPECT_EQ(plan->name, "Standard");
  EXPECT_EQ(plan->cpu, 1000);
  EXPECT_EQ(plan->memory, 1024);
  EXPECT_EQ(plan->storage, 10240);
  EXPECT_DOUBLE_EQ(plan->priceHourly, 1312.5);
  EXPECT_EQ(world->out(), "");
}

TEST_F(PlanTest, SlugInAnotherLetterCaseIsNotFound) {
  auto unknown = select("1\n", "APP-1x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.outcome(), Outcome::Failed);
  EXPECT_EQ(world->out(), "✕ Gói 'APP-1x' không tồn tại.\n");
  // The prompt was not shown, so its answer is still unread.
  auto line = world->term.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "1");

  color = true;
  EXPECT_FALSE(select("", "nope"));
  // The colour reset follows the line feed, unlike in the listing, where it directly follows the
  // name.
  EXPECT_EQ(world->out(), "\x1b[31m✕ Gói 'nope' không tồn tại.\n\x1b[0m");
}

TEST(PlanFailureTest, NoPlansGiveOneRedLine) {
  const std::string line = "✕ Không lấy được danh sách gói.\n";
  const struct {
    std::string what;
    std::function<void(testing::FakeTransport&)> script;
    // Applies to each case that names no outcome; the 401 reply is the one that differs.
    Outcome outcome = Outcome::Failed;
  } cases[] = {
      {"empty list", [](auto& t) { t.replyData("GET", kPlans, json::array()); }},
      {"not a list",
       [](auto& t) {
         t.replyData("GET", kPlans, json{{"id", "p1"}});
       }},
      {"null data", [](auto& t) { t.replyData("GET", kPlans, nullptr); }},
      {"only non-objects",
       [](auto& t) {
         // The list is not empty, but none of its elements is an object, so it has to end like an
         // empty one.
         t.replyData("GET", kPlans, json::array({1, "x", nullptr}));
       }},
      {"not JSON", [](auto& t) { t.reply("GET", kPlans, 200, "<html>oops</html>"); }},
      {"server error", [](auto& t) { t.reply("GET", kPlans, 500, R"({"message":"boom"})"); }},
      {"unauthorised", [](auto& t) { t.reply("GET", kPlans, 401, "{}"); }, Outcome::NotLoggedIn},
      {"unreachable", [](auto& t) { t.fail("GET", kPlans, "connection refused"); }},
  };
  for (const auto& c : cases) {
    // With a slug given, a failed fetch must still report the missing list and not claim that the
    // slug does not exist.
    for (const std::string slug : {"", "app-1x"}) {
      auto http = std::make_shared<testing::FakeTransport>();
      c.script(*http);
      Client client("http://kest.test/api", "tok", std::chrono::seconds(30), http);
      for (PlanDefault fallback : {PlanDefault::First, PlanDefault::None}) {
        testing::FakeWorld world;
        // A valid answer is waiting, so a failure here cannot come from the prompt, not even
        // without a default.
        world.term.input = "1\n";
        auto plan = selectPlan(world.ctx, client, slug, fallback);
        ASSERT_FALSE(plan) << c.what;
        EXPECT_EQ(plan.outcome(), c.outcome) << c.what;
        EXPECT_EQ(world.out(), line) << c.what << " slug=" << slug;
      }
    }
  }
}

TEST(PlanDecodeTest, DecodesLenientlyWhereNothingIsMistyped) {
  // The bare string is skipped, so four elements give three plans and "p2" lands at index 1. A
  // numeric id becomes text, null counts as absent, and keys are case-sensitive: "ID" leaves the
  // id empty.
  auto plans = decodePlanInfos(json::parse(R"([
    {"id": 7, "slug": "a", "name": "A", "cpu": 500.0, "memory": 512, "storage": null, "price_hourly": 99.75},
    "not a plan",
    {"id": "p2", "extra": {"x": 1}},
    {"ID": "upper", "price_hourly": 12}
  ])"));
  ASSERT_TRUE(plans.ok()) << plans.error().message;
  ASSERT_EQ(plans->size(), 3u);
  EXPECT_EQ((*plans)[0].id, "7");
  EXPECT_EQ((*plans)[0].cpu, 500);
  EXPECT_EQ((*plans)[0].memory, 512);
  EXPECT_EQ((*plans)[0].storage, 0);
  EXPECT_DOUBLE_EQ((*plans)[0].priceHourly, 99.75);
  EXPECT_EQ((*plans)[1].id, "p2");
  EXPECT_EQ((*plans)[1].cpu, 0);
  EXPECT_DOUBLE_EQ((*plans)[1].priceHourly, 0);
  EXPECT_EQ((*plans)[2].id, "");
  EXPECT_DOUBLE_EQ((*plans)[2].priceHourly, 12);
}

// A plan shown with a member the service sent in another form would read as 0 MB or 0đ/giờ.
TEST(PlanDecodeTest, AMistypedMemberIsAnError) {
  // One mistyped member fails the whole list, even when an earlier plan decoded well, as in the
  // second case. The message names the member, the type found and the type expected.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"slug": "a", "memory": "512"}])", "invalid response: memory is a string, expected a number"},
      {R"([{"slug": "a"}, {"price_hourly": "cheap"}])",
       "invalid response: price_hourly is a string, expected a number"},
      {R"([{"name": {"vi": "Nhỏ"}}])", "invalid response: name is an object, expected a string"},
  };
  for (const auto& [text, message] : cases) {
    auto plans = decodePlanInfos(json::parse(text));
    ASSERT_FALSE(plans.ok()) << text;
    EXPECT_EQ(plans.error().message, message);
  }
}

}  // namespace
}  // namespace kest
