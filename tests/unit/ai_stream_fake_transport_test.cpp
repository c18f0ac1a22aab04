// The AI exchange through a fake transport in the Context: no network, the reply's pieces
// handed over one by one, and what the terminal shows after each.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/chat_transport.h"
#include "config/config.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"

namespace kest {
namespace {

// Scripts replies for one POST route, runs streamAIResponse against them and checks the answer it
// returns, the text on the fake terminal and the requests that were sent. The fixture puts a
// FakeTransport into the context before each test, while the table test builds a new world and
// transport for each case so that output and requests do not mix. Replies have to be queued before
// the call, because the whole exchange runs inside it.
const std::string kChat = "/api/container-apps/ai-chat";

// Builds one event: a data line with the JSON delta, closed by a blank line. The text goes in
// unescaped, so a quote or backslash in it would break the JSON.
std::string event(const std::string& text) {
  return R"(data: {"choices":[{"delta":{"content":")" + text + R"("}}]})" + std::string("\n\n");
}

class AIStreamFakeTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.ctx.http = http;
    config.apiEndpoint = "https://api.kest.test/api";
    config.token = "tok";
  }
  // Returns only when the exchange is over; a test that wants the screen in between has to look
  // from afterPiece.
  std::string ask() { return streamAIResponse(world.ctx, config, {{"user", "xin chào"}}, {}); }

  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  Config config;
};

TEST_F(AIStreamFakeTransportTest, EachEventIsPrintedWhenItsLineArrives) {
  // Cut after 20 bytes, the first half is `data: {"choices":[{"`, which is no JSON by itself and
  // has to wait for the rest.
  const std::string second = event("chào");
  http->stream("POST", kChat, 200, "text/event-stream",
               {": hello\n\n", event("Xin "), second.substr(0, 20), second.substr(20), "data: [DONE]\n\n"});
  std::vector<std::string> screens;
  // Five pieces are scripted but only four screens are recorded, since the refused piece with the
  // end marker does not get here.
  http->afterPiece = [&](std::size_t) { screens.push_back(world.out()); };

  EXPECT_EQ(ask(), "Xin chào");
  // The event cut in two shows once its line is whole; the end marker's piece is the last read.
  EXPECT_EQ(screens, (std::vector<std::string>{"  AI › ", "  AI › Xin ", "  AI › Xin ", "  AI › Xin chào"}));
  EXPECT_EQ(http->piecesTaken, 4u);
  EXPECT_EQ(world.out(), "  AI › Xin chào\n");

  ASSERT_EQ(http->requests.size(), 1u);
  const HttpRequest& sent = http->requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.kest.test/api/container-apps/ai-chat");
  EXPECT_EQ(sent.timeout, kAIExchangeLimit);
  // The headers are compared as a list, so their order counts as well as their values.
  EXPECT_EQ(sent.headers,
            (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"},
                                                              {"Accept", "text/event-stream"},
                                                              {"Authorization", "Bearer tok"}}));
}

TEST_F(AIStreamFakeTransportTest, TheEndMarkerStopsTheReading) {
  // The event shares its piece with the end marker: its text still counts, although the piece as a
  // whole is refused.
  http->stream("POST", kChat, 200, "text/event-stream", {event("một") + "data: [DONE]\n\n", event("thừa")});
  EXPECT_EQ(ask(), "một");
  EXPECT_EQ(http->piecesTaken, 0u) << "the piece with the end marker was refused, the rest never read";
  EXPECT_EQ(world.out(), "  AI › một\n");
}

// The other replies the exchange meets, each decided from the head.
TEST_F(AIStreamFakeTransportTest, QuotaRefusalJsonAndFailure) {
  struct Case {
    std::string name;
    std::function<void(testing::FakeTransport&)> script;
    std::string answer;
    std::string screen;
    std::vector<std::string> accepts;  // the Accept header of each request
  };
  const std::vector<Case> cases = {
      {"quota",
       [](testing::FakeTransport& t) { t.reply("POST", kChat, 402, R"({"message":"hết"})"); },
       "",
       "  ⚠ AI quota hết. Nạp thêm tại: " + std::string(settings::dashboardHost()) + "/api-keys\n",
       {"text/event-stream"}},
      {"stream refused, whole answer instead",
       [](testing::FakeTransport& t) {
         // Replies for one route are used in the order they are queued: the 503 meets the stream
         // request, the 200 the request that follows it.
         t.reply("POST", kChat, 503, "busy");
         t.reply("POST", kChat, 200, R"({"data":{"content":"trả lời"}})");
       },
       "trả lời",
       "  AI › trả lời\n",
       {"text/event-stream", "application/json"}},
      {"JSON instead of a stream",
       [](testing::FakeTransport& t) { t.reply("POST", kChat, 200, R"({"data":{"content":"một lần"}})"); },
       "một lần",
       "  AI › một lần\n",
       {"text/event-stream"}},
      {"no connection",
       [](testing::FakeTransport& t) { t.fail("POST", kChat, "Could not resolve host: api.kest.test"); },
       "",
       "  ✗ Không kết nối được AI: Post \"https://api.kest.test/api/container-apps/ai-chat\": Could not "
       "resolve host: api.kest.test\n",
       {"text/event-stream"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeWorld fresh;
    auto transport = std::make_shared<testing::FakeTransport>();
    fresh.ctx.http = transport;
    c.script(*transport);
    EXPECT_EQ(streamAIResponse(fresh.ctx, config, {{"user", "xin chào"}}, {}), c.answer);
    EXPECT_EQ(fresh.out(), c.screen);
    std::vector<std::string> accepts;
    // The collected Accept values show both how many requests were made and in which order the two
    // kinds came.
    for (const auto& request : transport->requests) {
      for (const auto& [name, value] : request.headers) {
        if (name == "Accept") accepts.push_back(value);
      }
    }
    EXPECT_EQ(accepts, c.accepts);
  }
}

}  // namespace
}  // namespace kest
