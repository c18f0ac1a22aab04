// logs, status and terminal against a scripted service.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/interrupt.h"
#include "core/session.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs logs, status and terminal in-process and compares the exact screen text, the calls sent
// and, in places, the outcome. LogsCommandTest writes a logged-in config once; its restart() then
// supplies a new transport and world whenever a case must start clean. LogsFollowTest builds on it
// for logs -f: windows() queues the replies to successive polls, and follow() hooks the fake
// clock's sleep to raise the interrupt that ends the loop. Replies must be scripted before the
// command runs, and flags set on the session last until the test ends.
std::string headerOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return {};
}

// A bar cell is a multi-byte character, sometimes wrapped in colour codes, so the std::string
// constructor that repeats a single char can't build a bar.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A logged-in user whose word "api" finds the app with id "a1", the service behind a scripted
// transport.
class LogsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    // Comes last because restart() builds HOME and the working directory from root.
    restart();
  }

  // A new screen and a new service that knows the app; the call under test is scripted by
  // each test.
  void restart(bool color = false) {
    http = std::make_shared<testing::FakeTransport>();
    // status has no other source for the state and address it prints: they come from this search
    // record, not from the metrics reply.
    http->replyData("GET", "/api/container-apps?search=api",
                    json::array({{{"id", "a1"},
                                  {"name", "api"},
                                  {"state", "running"},
                                  {"external_url", "https://api.example.test"}}}));
    // Replacing the whole world also resets the terminal and the clock, so HOME, cwd, the
    // transport and colour must be set again below. The session is not replaced: a flag set
    // earlier in the test stays set.
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    world->ctx.http = http;
    world->ctx.color = color;
  }
  std::string out() const { return world->out(); }

  testing::TempDir scratch;
  std::string root;
  std::shared_ptr<testing::FakeTransport> http;
  std::unique_ptr<testing::FakeWorld> world;
  Session session;
};

TEST_F(LogsCommandTest, TheLineCountGoesIntoThePathAsItIs) {
  for (int lines : {100, 20, 0, -5}) {
    // Forgets the previous turn's calls so that each turn counts two, the search and the logs. The
    // screen is not cleared, which is why four x lines are expected at the end.
    http->requests.clear();
    // 0 and -5 are expected in the query unchanged: the command neither clamps nor refuses them.
    const std::string target = "/api/container-apps/a1/logs?lines=" + std::to_string(lines);
    http->replyData("GET", target, {{"logs", "x"}});
    testing::setFlag(session, "logs", "lines", lines);
    testing::runCommand(world->ctx, session, "logs", {"api"});
    ASSERT_EQ(http->calls().size(), 2u) << lines;
    EXPECT_EQ(http->calls()[1], "GET " + target);
    EXPECT_EQ(http->requests[1].body, std::nullopt);
  }
  EXPECT_EQ(out(), "x\nx\nx\nx\n");
}

TEST_F(LogsCommandTest, DefaultSessionAsksForOneHundredLines) {
  http->replyData("GET", "/api/container-apps/a1/logs?lines=100", {{"logs", "line 1\nline 2"}});
  testing::runCommand(world->ctx, session, "logs", {"api"});
  EXPECT_EQ(out(), "line 1\nline 2\n");
  // An empty list proves that the lines=100 target was really asked for, since no flag was set in
  // this test.
  EXPECT_TRUE(http->unusedRoutes().empty());
}

// Empty text, a missing or null member and null data all count as no logs, while a number or a
// list is an error that names the type found.
TEST_F(LogsCommandTest, LogsArePrintedAsReceivedPlusOneLineFeed) {
  struct Case {
    json data;
    std::string printed;
  };
  for (const Case& c : {
           Case{{{"logs", "a\nb\n"}}, "a\nb\n\n"},  // a trailing line feed leaves an empty line
           Case{{{"logs", ""}}, "Chưa có logs\n"},
           Case{json::object(), "Chưa có logs\n"},
           Case{{{"logs", nullptr}}, "Chưa có logs\n"},
           Case{nullptr, "Chưa có logs\n"},
           // Logs sent as something else are not "no logs".
           Case{{{"logs", 42}}, "✕ invalid response: logs is a number, expected a string\n"},
           Case{{{"logs", json::array({"a", "b"})}},
                "✕ invalid response: logs is a list, expected a string\n"},
       }) {
    // Replies to one target queue up, so each case needs a transport that holds its own reply and
    // no earlier one.
    restart();
    http->replyData("GET", "/api/container-apps/a1/logs?lines=100", c.data);
    testing::runCommand(world->ctx, session, "logs", {"api"});
    EXPECT_EQ(out(), c.printed) << c.data.dump();
  }
}

TEST_F(LogsCommandTest, StatusPrintsStateBarsAndPods) {
  // The pods cover the mark's rule: only the exact type "app" is green, while "worker", "APP" and
  // a missing type are blue.
  http->replyData(
      "GET", "/api/container-apps/a1/metrics",
      {{"cpu_millicores", 170},
       {"cpu_percent", 85.25},
       {"memory_mb", 300},
       {"memory_percent", 150},
       {"pods", json::array({
                    {{"name", "api-7f9"}, {"cpu_millicores", 120}, {"memory_mb", 200}, {"type", "app"}},
                    {{"name", "w-1"}, {"cpu_millicores", 30}, {"memory_mb", 60}, {"type", "worker"}},
                    {{"name", "big"}, {"cpu_millicores", 10}, {"memory_mb", 20}, {"type", "APP"}},
                    {{"name", "bare"}, {"cpu_millicores", 10}, {"memory_mb", 20}},
                })}});
  testing::runCommand(world->ctx, session, "status", {"api"});
  // A bar has 30 cells and a part cell is dropped: 85.25% of 30 is 25.575, so 25 are filled. 150%
  // fills all 30 and no more, yet the number beside it still reads 150.0.
  EXPECT_EQ(out(),
            "\n"
            "  api  ● running\n"
            "  🌐 https://api.example.test\n"
            "\n"
            "  CPU    [" +
                repeat("█", 25) + repeat("░", 5) +
                "] 85.2% (170 mc)\n"
                "  RAM    [" +
                repeat("█", 30) +
                "] 150.0% (300 MB)\n"
                "\n"
                "  Pods (4):\n"
                "    🟢 api-7f9  CPU:120mc RAM:200MB\n"
                "    🔵 w-1  CPU:30mc RAM:60MB\n"
                "    🔵 big  CPU:10mc RAM:20MB\n"
                "    🔵 bare  CPU:10mc RAM:20MB\n"
                "\n");
  EXPECT_EQ(http->calls().back(), "GET /api/container-apps/a1/metrics");
}

TEST_F(LogsCommandTest, StatusInColourPaintsNameStateAndBarCells) {
  world->ctx.color = true;
  // There is no pods member here, which must read as an empty list and still print the heading
  // with a count of 0.
  http->replyData(
      "GET", "/api/container-apps/a1/metrics",
      {{"cpu_millicores", 900}, {"cpu_percent", 85.25}, {"memory_mb", 64}, {"memory_percent", 60.05}});
  testing::runCommand(world->ctx, session, "status", {"api"});
  const std::string red = "\x1b[31m█\x1b[0m";
  const std::string yellow = "\x1b[33m█\x1b[0m";
  const std::string grey = "\x1b[90m░\x1b[0m";
  // Each cell carries its own colour and reset, so the codes repeat per cell and the brackets stay
  // plain. 60.05% of 30 is 18.015, hence 18 yellow and 12 grey cells; 60.05 is stored slightly
  // below its decimal value, so it prints as 60.0.
  EXPECT_EQ(out(),
            "\n"
            "\x1b[1m  api\x1b[0m  \x1b[32m●\x1b[0m running\n"
            "  🌐 https://api.example.test\n"
            "\n"
            "  CPU    [" +
                repeat(red, 25) + repeat(grey, 5) +
                "] 85.2% (900 mc)\n"
                "  RAM    [" +
                repeat(yellow, 18) + repeat(grey, 12) +
                "] 60.0% (64 MB)\n"
                "\n"
                "  Pods (0):\n"
                "\n");
}

// The number after a bar is printf's "%.1f": the exact binary value rounded, halves to even.
TEST_F(LogsCommandTest, StatusPercentagesUseOneDecimal) {
  struct Case {
    double percent;
    std::string shown;
  };
  // 0.25 is an exact tie and goes to the even 0.2. 0.35 has no exact binary form and is stored
  // just below, so it gives 0.3, while 99.95 is stored just above and gives 100.0.
  for (const Case& c : {Case{0.25, "0.2"}, Case{0.35, "0.3"}, Case{99.95, "100.0"}, Case{-3, "-3.0"},
                        Case{12345.678, "12345.7"}}) {
    restart();
    http->replyData("GET", "/api/container-apps/a1/metrics", {{"cpu_percent", c.percent}});
    testing::runCommand(world->ctx, session, "status", {"api"});
    // The leading bracket anchors the match at the start of the number, so 10.2 could not pass for
    // 0.2. The 0 mc comes from the missing cpu_millicores.
    EXPECT_NE(out().find("] " + c.shown + "% (0 mc)\n"), std::string::npos) << out();
  }
}

// A metric sent in another form would show as a bar at 0%: the reply is unreadable instead,
// one red line naming the member, and no bars.
TEST_F(LogsCommandTest, StatusRefusesMembersOfTheWrongType) {
  // The first case also holds a valid memory_mb, and the last a valid first pod: one bad member is
  // enough to refuse the whole reply.
  const std::pair<json, std::string> cases[] = {
      {{{"cpu_percent", "high"}, {"memory_mb", 5}}, "cpu_percent is a string, expected a number"},
      {{{"memory_mb", "lots"}}, "memory_mb is a string, expected a number"},
      {{{"pods", {{"name", "not-a-list"}}}}, "pods is an object, expected a list"},
      {{{"pods", json::array({{{"name", "p1"}}, {{"type", 1}}})}}, "type is a number, expected a string"},
  };
  for (const auto& [metrics, message] : cases) {
    restart();
    http->replyData("GET", "/api/container-apps/a1/metrics", metrics);
    EXPECT_EQ(testing::runCommand(world->ctx, session, "status", {"api"}), Outcome::Failed);
    EXPECT_EQ(out(), "✕ invalid response: " + message + "\n") << metrics.dump();
  }

  // Missing and null members, and pods that are no record, still read as nothing.
  restart();
  // Each of the three odd pods still counts and gets a row of zeros. The name is empty, which
  // leaves three spaces between the mark and CPU.
  http->replyData("GET", "/api/container-apps/a1/metrics",
                  {{"cpu_percent", nullptr}, {"pods", json::array({nullptr, 7, json::object()})}});
  testing::runCommand(world->ctx, session, "status", {"api"});
  EXPECT_NE(out().find("] 0.0% (0 MB)\n\n  Pods (3):\n" + repeat("    🔵   CPU:0mc RAM:0MB\n", 3) + "\n"),
            std::string::npos)
      << out();
}

TEST_F(LogsCommandTest, TerminalPrintsWhereToReachTheSession) {
  http->replyData("POST", "/api/container-apps/a1/terminal",
                  {{"pod", "api-7f9"}, {"ws_url", "wss://t.example/s/1"}});
  testing::runCommand(world->ctx, session, "terminal", {"api"});
  // The dashboard address is put together from the setting and the app's id, so it does not depend
  // on what the service replies.
  const std::string web = "Web: " + std::string(settings::kDashboardURL) + "/apps/a1?tab=terminal\n";
  EXPECT_EQ(out(),
            "Terminal URL: wss://t.example/s/1\n"
            "Pod: api-7f9\n"
            "\n"
            "Mở terminal trong browser hoặc dùng WebSocket client.\n" +
                web);
  // Exactly two requests, the search and the POST: the command prints the session's address and
  // makes no further call through the transport.
  ASSERT_EQ(http->requests.size(), 2u);
  EXPECT_EQ(http->requests[1].method, "POST");
  EXPECT_EQ(http->requests[1].body, std::nullopt);
  // headerOf returns an empty string when the header is absent, so a request sent without the
  // login fails here as well.
  EXPECT_EQ(headerOf(http->requests[1], "Authorization"), "Bearer tok");
}

TEST_F(LogsCommandTest, TerminalWithoutAnAddressStillPrintsTheDashboardLine) {
  // Missing members are printed as empty text after their labels and are no error.
  http->replyData("POST", "/api/container-apps/a1/terminal", json::object());
  testing::runCommand(world->ctx, session, "terminal", {"api"});
  EXPECT_EQ(out(),
            "Terminal URL: \n"
            "Pod: \n"
            "\n"
            "Mở terminal trong browser hoặc dùng WebSocket client.\n"
            "Web: " +
                std::string(settings::kDashboardURL) + "/apps/a1?tab=terminal\n");
}

TEST_F(LogsCommandTest, ACallFailureIsOneRedLine) {
  struct Case {
    std::string command;
    std::string method;
    std::string target;
  };
  for (const Case& c : {Case{"logs", "GET", "/api/container-apps/a1/logs?lines=100"},
                        Case{"status", "GET", "/api/container-apps/a1/metrics"},
                        Case{"terminal", "POST", "/api/container-apps/a1/terminal"}}) {
    for (bool color : {false, true}) {
      restart(color);
      // The body's message is left out for a 404, unlike the 422 of scale: only the fixed words
      // are shown.
      http->reply(c.method, c.target, 404, R"({"message":"no such app"})");
      testing::runCommand(world->ctx, session, c.command, {"api"});
      EXPECT_EQ(out(), color ? "\x1b[31m✕ not found\n\x1b[0m" : "✕ not found\n") << c.target;
    }
    // Clears the 404 scripted for the same target before a failure of the connection itself, one
    // without any HTTP status, is scripted.
    restart();
    http->fail(c.method, c.target, "connection refused");
    testing::runCommand(world->ctx, session, c.command, {"api"});
    EXPECT_EQ(out(), "✕ request failed: connection refused\n") << c.target;
  }
}

TEST_F(LogsCommandTest, NoAppMeansNoFurtherCall) {
  for (const std::string command : {"logs", "status", "terminal"}) {
    restart();
    http->replyData("GET", "/api/container-apps?search=nope", json::array());
    testing::runCommand(world->ctx, session, command, {"nope"});
    EXPECT_EQ(out(), "✕ Không tìm thấy app: nope\n");
    // The whole list is compared, so any call after the fruitless search would fail the test.
    EXPECT_EQ(http->calls(), std::vector<std::string>{"GET /api/container-apps?search=nope"});
  }
}

// logs -f: the windows the service gives in turn (each poll takes the next; the last repeats),
// Ctrl-C after `sleepsBeforeCtrlC` sleeps.
class LogsFollowTest : public LogsCommandTest {
 protected:
  // The count is the default of 100, as follow() sets no lines flag; a test that set one would
  // need another target.
  const std::string target = "/api/container-apps/a1/logs?lines=100";

  // Appends to the target's queue, so calls to windows(), fail() and reply() can alternate to
  // script a sequence of good and bad polls.
  void windows(const std::vector<std::string>& logs) {
    for (const auto& text : logs) http->replyData("GET", target, {{"logs", text}});
  }
  Outcome follow(std::size_t sleepsBeforeCtrlC) {
    testing::setFlag(session, "logs", "follow", true);
    // The recorded sleeps already include the current one when the hook runs: follow(6) interrupts
    // during the sixth sleep, after six polls, and there is no seventh. The hook belongs to this
    // world, so a restart() would drop it.
    world->clock.onSleep = [this, sleepsBeforeCtrlC] {
      if (world->clock.sleeps.size() == sleepsBeforeCtrlC) interrupt::request();
    };
    return testing::runCommand(world->ctx, session, "logs", {"api"});
  }
};

TEST_F(LogsFollowTest, PrintsEachNewLineOnceUntilCtrlC) {
  windows({
      "a\nb\nc",  // the first window, printed as without -f
      "b\nc\nd",  // slid by one
      "b\nc\nd",  // nothing new
      "x\ny\nz",  // outrun: nothing in common with the last window
      "y\nz\nz",  // a line that repeats is new again
      "z\nz\nz",
  });
  // Each window prints what follows its overlap with the one before. From a b c to b c d the
  // overlap is 2, so only d is new; x y z overlaps by 0, which brings the warning and all three
  // lines; y z z overlaps x y z by 2 and adds one z.
  EXPECT_EQ(follow(6), Outcome::Ok);
  EXPECT_EQ(out(),
            "a\nb\nc\n"
            "d\n"
            "  ⚠ Có thể đã bỏ sót một số dòng log giữa hai lần đọc\n"
            "x\ny\nz\n"
            "z\n"
            "z\n");
  // Six polls make six sleeps of two seconds, read from the fake clock's record.
  EXPECT_EQ(world->clock.sleeps, std::vector<std::chrono::milliseconds>(6, std::chrono::seconds(2)));
  EXPECT_EQ(http->calls().size(), 1u + 6u);  // the search, then one call per window
  EXPECT_FALSE(interrupt::pending());        // spent with the command's scope
}

TEST_F(LogsFollowTest, AnEmptyStartIsNoGapAndFailedPollsAreRetriedQuietlyThreeTimes) {
  // An empty first window overlaps the next by 0, just as an outrun one does, yet no warning may
  // appear because no line was shown before.
  windows({""});
  http->fail("GET", target, "connection reset");
  http->reply("GET", target, 502, "bad gateway");
  http->fail("GET", target, "connection reset");
  windows({"a\nb"});
  // The good window before this ends the first run of failures, so three more are retried and the
  // fourth ends the command with its message.
  for (int i = 0; i < 4; ++i) http->fail("GET", target, "connection refused");
  // 100 is only a limit: the command is expected to end by itself, and the interrupt stops the
  // loop if it doesn't.
  EXPECT_EQ(follow(100), Outcome::Failed);
  EXPECT_EQ(out(),
            "Chưa có logs\n"
            "a\nb\n"
            "✕ request failed: connection refused\n");
  // In order: the search, the empty window, three failed polls, the good window and the last four
  // failures.
  EXPECT_EQ(http->calls().size(), 1u + 1u + 3u + 1u + 4u);
}

TEST_F(LogsFollowTest, AnAppThatIsGoneEndsAtOnce) {
  windows({"a"});
  http->reply("GET", target, 404, R"({"message":"gone"})");
  EXPECT_EQ(follow(100), Outcome::Failed);
  EXPECT_EQ(out(), "a\n✕ not found\n");
  // The search, the first window and the 404: unlike the 502 above, a 404 is not retried.
  EXPECT_EQ(http->calls().size(), 3u);
}

TEST_F(LogsFollowTest, JsonGivesOneCompactDocumentPerLine) {
  testing::FakeTerminal documents;
  world->ctx.jsonOutput = true;
  // The context holds just the address, so documents must stay alive while follow() runs. A second
  // terminal keeps the JSON lines apart from the command's other words.
  world->ctx.documentOut = &documents;
  windows({"a\nb", "b\nc\x1b[2J", "x"});
  EXPECT_EQ(follow(3), Outcome::Ok);
  EXPECT_EQ(documents.stdoutText,
            "{\"app\":\"api\",\"line\":\"a\"}\n"
            "{\"app\":\"api\",\"line\":\"b\"}\n"
            "{\"app\":\"api\",\"line\":\"c\\u001b[2J\"}\n"
            "{\"app\":\"api\",\"line\":\"x\"}\n");
  // The warning is no document: it goes where the command's other words go.
  EXPECT_EQ(out(), "  ⚠ Có thể đã bỏ sót một số dòng log giữa hai lần đọc\n");
}

TEST_F(LogsFollowTest, WithoutFollowTheCommandAsksOnce) {
  // The second window must stay unread: without the flag there is one poll and no sleep.
  windows({"a", "b"});
  EXPECT_EQ(testing::runCommand(world->ctx, session, "logs", {"api"}), Outcome::Ok);
  EXPECT_EQ(out(), "a\n");
  EXPECT_TRUE(world->clock.sleeps.empty());
}

}  // namespace
}  // namespace kest
