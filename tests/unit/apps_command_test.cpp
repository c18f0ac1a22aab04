// `apps` and `info` run in-process against a scripted service.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "console/text.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Path under which list replies are scripted. Later pages and searches append their query to it,
// so the transport sees "/api/container-apps?page=2" as a separate entry from the bare path.
const std::string kList = "/api/container-apps";

// Ends every line with a newline, the last one included, so a golden built here also pins the
// final line end of the output. No lines give an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A user with a config file in a temporary HOME, working in an empty project directory.
class AppsCommandTest : public ::testing::Test {
 protected:
  // The order matters: root must be known before any path is built, and .kest must exist before
  // writeConfig runs, because an ofstream creates a file but not its directory.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/project";
    // The test and the context share this transport, so replies can be scripted before a command
    // and its requests read afterwards. Tests that need a clean one per case assign a new
    // transport to world.ctx.http instead.
    world.ctx.http = http;
    writeConfig(testing::kLoggedInConfig);
  }
  // Opening the stream truncates the file, so a test can call this again to replace the config
  // from SetUp. The temporary stream is flushed and closed at the end of the statement, before a
  // command can read the file.
  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }

  // The Authorization header of a request, or nothing.
  static std::optional<std::string> authorization(const HttpRequest& request) {
    // The name is compared with its exact case and the first match wins.
    for (const auto& [name, value] : request.headers)
      if (name == "Authorization") return value;
    // An absent header must stay distinct from one with an empty value, because the test without a
    // token expects no header whatsoever.
    return std::nullopt;
  }

  testing::FakeWorld world;
  Session session;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  testing::TempDir scratch;
  std::string root;
};

// Counts the writes to standard output.
class CountingTerminal : public testing::FakeTerminal {
 public:
  // Records the size before forwarding the text. The base class still collects the output, so the
  // sizes in writes can be laid over stdoutText to find where each chunk ended.
  void out(std::string_view text) override {
    writes.push_back(text.size());
    FakeTerminal::out(text);
  }
  std::vector<std::size_t> writes;
};

// A long list is printed as it is rendered, a chunk at a time: neither one write per row nor
// the whole table at once, and the lines come out whole and in order.
TEST_F(AppsCommandTest, ALongTableIsPrintedInChunksOfWholeLines) {
  // The table must be big enough to need several chunks; with a handful of rows it could go out in
  // one write and the lower bound on writes below would fail.
  json apps = json::array();
  for (int i = 0; i < 3000; ++i)
    apps.push_back(
        {{"id", "a" + std::to_string(i)}, {"name", "app-" + std::to_string(i)}, {"state", "running"}});
  http->replyData("GET", kList, apps);
  CountingTerminal term;
  // world.ctx is already tied to world.term, so a second context is built around the counting
  // terminal. It reuses the world's environment, clock and processes; the directory and the
  // transport have to be set by hand.
  Context ctx{term, world.env, world.clock, world.procs};
  ctx.cwd = world.ctx.cwd;
  ctx.http = http;
  EXPECT_EQ(testing::runCommand(ctx, session, "apps", {}), Outcome::Ok);
  // Three lines come before the rows: the top border, the headers and the separator. Row i is
  // therefore at lines[3 + i], which puts app-0 at 3 and app-2999 at 3002, with the bottom border
  // last at 3003.
  const std::vector<std::string_view> lines = splitLines(term.stdoutText);
  ASSERT_EQ(lines.size(), 3000u + 4u);  // the rows, three borders and the headers
  EXPECT_EQ(term.stdoutText.back(), '\n');
  EXPECT_NE(lines[3].find("│ app-0 "), std::string_view::npos);
  EXPECT_NE(lines[3002].find("│ app-2999 "), std::string_view::npos);
  // The two bounds rule out the two extremes: the whole table in a write or two, and one write per
  // row, which would be about 3000. The exact count is left open so that the chunk size can be
  // tuned.
  ASSERT_GT(term.writes.size(), 2u);
  EXPECT_LT(term.writes.size(), 100u);
  // Running end of the chunks within stdoutText. With sizes 10 and 20 the bytes checked are 9 and
  // 29, the last byte of each chunk.
  std::size_t offset = 0;
  for (std::size_t size : term.writes) {
    offset += size;
    EXPECT_EQ(term.stdoutText[offset - 1], '\n');  // a chunk ends with a whole line
    // A chunk may hold at most 81920 bytes.
    EXPECT_LE(size, 80u * 1024u);
  }
}

// This pair sits on both sides of the URL column's limit. 35 bytes are shown whole; at 36 the text
// is cut to its first 35 bytes and "..." is added, which makes the cell 38 columns wide.
const std::string kURL35 = "https://shop-123.apps.kest.test/abc";   // 35 bytes
const std::string kURL36 = "https://shop-123.apps.kest.test/abcd";  // 36 bytes

// The second app lacks a plan and has an empty tag on purpose: its plan cell must stay blank and
// its image must read "nginx:", with the colon kept. The states differ in letter case and are
// printed as sent.
json sampleApps() {
  return json::array({
      {{"id", "a1"},
       {"name", "shop"},
       {"state", "RUNNING"},
       {"image", "registry.kest.test/u/shop"},
       {"image_tag", "v2"},
       {"external_url", kURL35},
       {"plan", {{"name", "starter"}, {"cpu", 500}, {"memory", 512}}}},
      {{"id", "a2"},
       {"name", "trợ-lý"},
       {"state", "hibernating"},
       {"image", "nginx"},
       {"image_tag", ""},
       {"external_url", kURL36}},
  });
}

// Columns are padded by display width and not by bytes: the accented name takes more bytes than
// the six columns it fills, yet its right border lines up with the others.
TEST_F(AppsCommandTest, TableGolden) {
  // Guards the fixtures: if someone edits a URL, the test stops here instead of failing later with
  // a puzzling table difference.
  ASSERT_EQ(kURL35.size(), 35u);
  ASSERT_EQ(kURL36.size(), 36u);
  http->replyData("GET", kList, sampleApps());
  testing::runCommand(world.ctx, session, "apps", {});
  EXPECT_EQ(world.out(), joinLines({
                             "┌────────┬───────────────┬──────────────────────────────┬─────────┬────────────"
                             "────────────────────────────┐",
                             "│ TÊN    │ TRẠNG THÁI    │ IMAGE                        │ GÓI     │ URL        "
                             "                            │",
                             "├────────┼───────────────┼──────────────────────────────┼─────────┼────────────"
                             "────────────────────────────┤",
                             "│ shop   │ ● RUNNING     │ registry.kest.test/u/shop:v2 │ starter │ "
                             "https://shop-123.apps.kest.test/abc    │",
                             "│ trợ-lý │ ○ hibernating │ nginx:                       │         │ "
                             "https://shop-123.apps.kest.test/abc... │",
                             "└────────┴───────────────┴──────────────────────────────┴─────────┴────────────"
                             "────────────────────────────┘",
                         }));
  // One plain GET of the list: no paging, no search.
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kList});
  ASSERT_EQ(http->requests.size(), 1u);
  // The token comes from the config that SetUp wrote.
  EXPECT_EQ(authorization(http->requests[0]), "Bearer tok");
}

// The escape codes around the dot add bytes but no columns. "● RUNNING" counts as 9, so one space
// of padding brings it to the 10 columns of its header. A state the table does not know keeps a
// hollow dot without colour, even with colour on.
TEST_F(AppsCommandTest, ColouredDotsTakeNoWidth) {
  world.ctx.color = true;
  http->replyData("GET", kList,
                  json::array({{{"name", "a"}, {"state", "RUNNING"}, {"image", "i"}, {"image_tag", "t"}},
                               {{"name", "b"}, {"state", "weird"}, {"image", "i"}, {"image_tag", "t"}}}));
  testing::runCommand(world.ctx, session, "apps", {});
  EXPECT_EQ(world.out(), joinLines({
                             "┌─────┬────────────┬───────┬─────┬─────┐",
                             "│ TÊN │ TRẠNG THÁI │ IMAGE │ GÓI │ URL │",
                             "├─────┼────────────┼───────┼─────┼─────┤",
                             "│ a   │ \x1b[32m●\x1b[0m RUNNING  │ i:t   │     │     │",
                             "│ b   │ ○ weird    │ i:t   │     │     │",
                             "└─────┴────────────┴───────┴─────┴─────┘",
                         }));
}

TEST_F(AppsCommandTest, ACutInsideALetterLeavesValidText) {
  // 34 ASCII bytes, then "ạ" (3 bytes): byte 35 is the letter's first byte.
  const std::string url = "https://x.test/" + std::string(19, 'p') + "ạbc";
  // 15 bytes of scheme and host, 19 letters, 3 bytes for the accented letter and 2 for "bc" make
  // 39, which is over the limit of 35 and so forces a cut.
  ASSERT_EQ(url.size(), 39u);
  http->replyData("GET", kList, json::array({{{"name", "n"}, {"external_url", url}}}));
  testing::runCommand(world.ctx, session, "apps", {});
  // The lone first byte of the split letter is expected to become U+FFFD, encoded as EF BF BD,
  // ahead of the dots. Leaving the stray byte would make the output invalid UTF-8.
  const std::string cell = "https://x.test/" + std::string(19, 'p') + "\xEF\xBF\xBD...";
  EXPECT_NE(world.out().find("│ " + cell + " │\n"), std::string::npos) << world.out();
}

// An empty or null list is no app; data that is no list is an unreadable reply, not "no app".
TEST_F(AppsCommandTest, NoAppsIsTheEmptyMessageNoListIsAnError) {
  // Null counts as an empty list. The object case wraps a list under a key and must still be
  // refused: the command does not go looking for a list inside, and the message names the type it
  // found.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "Chưa có app nào. Tạo mới: kest-container deploy\n"},
      {json(nullptr), "Chưa có app nào. Tạo mới: kest-container deploy\n"},
      {json{{"apps", json::array()}}, "✕ invalid response: expected a list as data, found an object\n"},
      {json("text"), "✕ invalid response: expected a list as data, found a string\n"},
  };
  for (const auto& [data, printed] : cases) {
    SCOPED_TRACE(data.dump());
    auto transport = std::make_shared<testing::FakeTransport>();
    transport->replyData("GET", kList, data);
    world.ctx.http = transport;
    // The world outlives the iterations, so the text of the previous case has to go before whole
    // outputs are compared.
    world.term.stdoutText.clear();
    testing::runCommand(world.ctx, session, "apps", {});
    EXPECT_EQ(world.out(), printed);
  }
}

TEST_F(AppsCommandTest, WithoutATokenTheCallGoesOutBareAndTheRefusalIsShown) {
  // This config has an endpoint but no token key. The missing token does not stop the command
  // locally; the service's 401 does, and its own message is replaced by the fixed hint to log in.
  writeConfig(R"({"api_endpoint":"http://kest.test/api"})");
  world.ctx.color = true;
  http->reply("GET", kList, 401, R"({"message":"Unauthenticated."})");
  testing::runCommand(world.ctx, session, "apps", {});
  EXPECT_EQ(world.out(),
            "\x1b[31m✕ unauthorized: token expired or invalid. Run: kest-container login\n\x1b[0m");
  ASSERT_EQ(http->requests.size(), 1u);
  // No header may be sent, which is different from a "Bearer" header with nothing after it.
  EXPECT_EQ(authorization(http->requests[0]), std::nullopt);
}

TEST_F(AppsCommandTest, AnUnreadableConfigStopsBeforeAnyCall) {
  writeConfig("{not json");
  testing::runCommand(world.ctx, session, "apps", {});
  EXPECT_TRUE(world.out().starts_with("✕ ")) << world.out();
  // The first newline being the last character means exactly one line was printed.
  EXPECT_EQ(world.out().find('\n'), world.out().size() - 1) << world.out();
  EXPECT_TRUE(http->requests.empty());
}

// One page of the list as the service sends it: the apps and the pagination meta.
std::string page(const json& apps, long long current, long long last) {
  // per_page is fixed at 2 whatever the number of apps passed in; the tests steer the reader with
  // last_page alone.
  return json{{"status", "success"},
              {"message", "OK"},
              {"data", apps},
              {"meta", {{"current_page", current}, {"last_page", last}, {"per_page", 2}}}}
      .dump();
}

json named(const std::string& name) { return {{"id", "id-" + name}, {"name", name}, {"state", "running"}}; }

// Every page the service reports is read, in order, and shown as one table (or one list).
TEST_F(AppsCommandTest, ReadsEveryPage) {
  // The first page is asked for without a query, and later ones with ?page=N. The reader learns
  // from last_page, here 3, how far to go.
  http->reply("GET", kList, 200, page(json::array({named("a"), named("b")}), 1, 3));
  http->reply("GET", kList + "?page=2", 200, page(json::array({named("c"), named("d")}), 2, 3));
  http->reply("GET", kList + "?page=3", 200, page(json::array({named("e")}), 3, 3));
  EXPECT_EQ(testing::runCommand(world.ctx, session, "apps", {}), Outcome::Ok);
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kList, "GET " + kList + "?page=2",
                                                     "GET " + kList + "?page=3"}));
  // Every app, in page order.
  std::size_t previous = 0;
  // The border before the name and the space after it keep a single letter from matching inside
  // other words. Position 0 belongs to the top border, so even the first cell lies beyond the
  // initial value of previous.
  for (const std::string cell : {"│ a ", "│ b ", "│ c ", "│ d ", "│ e "}) {
    const auto at = world.out().find(cell);
    ASSERT_NE(at, std::string::npos) << cell << world.out();
    EXPECT_GT(at, previous) << cell;
    previous = at;
  }

  // The second run goes through execute, which parses the arguments, and uses a fresh world so its
  // output starts empty. It shares the transport, whose scripted pages answer again. The document
  // is one flat array, without the pages' meta.
  Session jsonSession;
  testing::FakeWorld second;
  second.env.vars["HOME"] = root + "/home";
  second.ctx.http = http;
  EXPECT_EQ(execute(second.ctx, jsonSession, {"apps", "-o", "json"}), 0);
  EXPECT_EQ(json::parse(second.out()),
            json::array({named("a"), named("b"), named("c"), named("d"), named("e")}));
}

// A page that cannot be read fails the list: one red line, no table, never a short list.
TEST_F(AppsCommandTest, AFailedLaterPageFailsTheList) {
  for (bool network : {false, true}) {
    SCOPED_TRACE(network);
    auto transport = std::make_shared<testing::FakeTransport>();
    transport->reply("GET", kList, 200, page(json::array({named("a")}), 1, 3));
    if (network)
      transport->fail("GET", kList + "?page=2", "connection reset");
    else
      transport->reply("GET", kList + "?page=2", 500, "boom");
    // Page 3 is answerable, so a reader that skipped the broken page 2 would get a reply and be
    // caught by the count of two calls. Page 1's app must not be printed either: the error line is
    // the whole output.
    transport->reply("GET", kList + "?page=3", 200, page(json::array({named("c")}), 3, 3));
    world.ctx.http = transport;
    world.term.stdoutText.clear();
    EXPECT_EQ(testing::runCommand(world.ctx, session, "apps", {}), Outcome::Failed);
    EXPECT_EQ(world.out(), network ? "✕ request failed: connection reset\n" : "✕ server error (500): boom\n");
    EXPECT_EQ(transport->calls().size(), 2u);
  }
}

// However many pages the service claims, at most 50 are read, and the list says it is cut.
TEST_F(AppsCommandTest, ReadsAtMostFiftyPages) {
  http->reply("GET", kList, 200, page(json::array({named("first")}), 1, 1000000));
  // Scripted up to page 51, one beyond the limit, so that a reader going too far gets a normal
  // answer and fails the count of 50 calls.
  for (int n = 2; n <= 51; ++n)
    http->reply("GET", kList + "?page=" + std::to_string(n), 200,
                page(json::array({named("p" + std::to_string(n))}), n, 1000000));
  EXPECT_EQ(testing::runCommand(world.ctx, session, "apps", {}), Outcome::Ok);
  EXPECT_EQ(http->calls().size(), 50u);
  EXPECT_EQ(http->calls().back(), "GET " + kList + "?page=50");
  EXPECT_NE(world.out().find("│ p50 "), std::string::npos);
  // rfind with position 0 can match at the start alone, so this means the output begins with the
  // warning, ahead of the table.
  EXPECT_EQ(world.out().rfind("⚠ Chỉ đọc 50 trang đầu trong 1000000 trang danh sách app.\n", 0), 0u)
      << world.out().substr(0, 200);
}

TEST_F(AppsCommandTest, InfoWithAPlan) {
  http->replyData("GET", kList + "?search=shop",
                  json::array({{{"id", "a1"},
                                {"name", "shop"},
                                {"state", "running"},
                                {"image", "reg/shop"},
                                {"image_tag", "v2"},
                                {"port", 8080},
                                {"replicas", 2},
                                {"external_url", "https://shop.test"},
                                {"plan", {{"name", "starter"}, {"cpu", 500}, {"memory", 512}}}}}));
  // The plan line converts units: 500 is shown as 0.5 vCPU, being divided by 1000, and 512 stays
  // in MB because it is below 1024.
  testing::runCommand(world.ctx, session, "info", {"shop"});
  EXPECT_EQ(world.out(),
            "\n"
            "  shop  ● running\n"
            "\n"
            "  Image:     reg/shop:v2\n"
            "  Gói:       starter (0.5 vCPU, 512 MB)\n"
            "  Port:      8080\n"
            "  Replicas:  2\n"
            "  URL:       https://shop.test\n"
            "  ID:        a1\n"
            "\n");
  // info prints what getApp found; it makes no call of its own.
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET " + kList + "?search=shop"});
}

TEST_F(AppsCommandTest, InfoWithoutAPlanAndColoured) {
  world.ctx.color = true;
  http->replyData("GET", kList + "?search=bare",
                  json::array({{{"id", "b"}, {"name", "bare"}, {"state", "Stopped"}}}));
  // The extra word after the name is ignored. Fields the service left out print as zero, a dash or
  // nothing, so every row of the block is still there.
  testing::runCommand(world.ctx, session, "info", {"bare", "extra"});
  EXPECT_EQ(world.out(),
            "\n"
            "\x1b[1m  bare\x1b[0m  \x1b[37m●\x1b[0m Stopped\n"
            "\n"
            "  Image:     :\n"
            "  Gói:       - (-, -)\n"
            "  Port:      0\n"
            "  Replicas:  0\n"
            "  URL:       \n"
            "  ID:        b\n"
            "\n");
}

// CPU is divided by 1000 and shown with one decimal, so 1 becomes 0.0. Memory from 1024 up is
// divided as a whole number: 1536 and 2047 both give 1 GB, while 1023 is still shown in MB.
TEST_F(AppsCommandTest, InfoPlanTexts) {
  struct Case {
    long long cpu, memory;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {1000, 1024, "p (1.0 vCPU, 1 GB)"},
           {2500, 1536, "p (2.5 vCPU, 1 GB)"},
           {250, 1023, "p (0.2 vCPU, 1023 MB)"},  // 0.25 is exact in binary: half to even
           {0, 2047, "p (0.0 vCPU, 1 GB)"},
           {1, 4096, "p (0.0 vCPU, 4 GB)"},
       }) {
    SCOPED_TRACE(c.line);
    auto transport = std::make_shared<testing::FakeTransport>();
    transport->replyData(
        "GET", kList + "?search=x",
        json::array({{{"name", "x"}, {"plan", {{"name", "p"}, {"cpu", c.cpu}, {"memory", c.memory}}}}}));
    world.ctx.http = transport;
    // Without clearing, the line of an earlier case could satisfy the search below.
    world.term.stdoutText.clear();
    testing::runCommand(world.ctx, session, "info", {"x"});
    EXPECT_NE(world.out().find("  Gói:       " + c.line + "\n"), std::string::npos) << world.out();
  }
}

// An empty search result gives the refusal alone, with no suggestion line after it and no empty
// block of fields.
TEST_F(AppsCommandTest, InfoPrintsNothingMoreWhenNoAppIsFound) {
  http->replyData("GET", kList + "?search=ghost", json::array());
  testing::runCommand(world.ctx, session, "info", {"ghost"});
  EXPECT_EQ(world.out(), "✕ Không tìm thấy app: ghost\n");
}

}  // namespace
}  // namespace kest
