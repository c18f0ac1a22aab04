// kest-mock: the AI endpoints, scripted so the chat cycle and the analysis work offline.
#include "mock_ai_rules.h"
#include "mock_fixture.h"

namespace kest::mock::testing {
namespace {

// Sends JSON bodies to the chat and analyze endpoints through the fixture's call(), which runs the
// request handler in the same process, and inspects the Answer that comes back. The stream flag in
// chatBody decides whether a chat reply is a run of events, which eventPayloads takes apart, or
// one JSON envelope. Chat text is compared with chatAnswer or searched for fenced commands, while
// the analyze test reads back a Dockerfile and a port. Each test gets a new service, built on its
// first call, so options have to be set before that.
Json chatBody(const std::string& question, bool stream) {
  return {{"messages", Json::array({{{"role", "user"}, {"content", question}}})},
          {"mode", "cli"},
          {"stream", stream},
          {"context", Json::array({{{"name", "Directory: shop"}, {"content", "index.js\npackage.json"}}})}};
}

// The events of a stream as the client reads them: "data: " lines separated by blank lines.
std::vector<std::string> eventPayloads(const std::string& body) {
  // For "data: a\n\ndata: [DONE]\n\n" the first separator is found at 7, "a" is stored and start
  // becomes 9. The second pass stores "[DONE]" and leaves start at the end of the body, which ends
  // the loop.
  std::vector<std::string> payloads;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\n\n", start);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. The
    // break below then stops the loop, since no further event can be cut out.
    EXPECT_NE(end, std::string::npos) << "unterminated event at " << start;
    if (end == std::string::npos) break;
    std::string event = body.substr(start, end - start);
    // rfind with position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(event.rfind("data: ", 0), 0u) << event;
    EXPECT_EQ(event.find('\n'), std::string::npos) << "one line per event: " << event;
    payloads.push_back(event.substr(6));
    start = end + 2;
  }
  return payloads;
}

TEST_F(MockServiceTest, ChatStreamsTheScriptedAnswerAsEventsThatJoinUp) {
  Answer answer =
      call("POST", "/api/container-apps/ai-chat", chatBody("Docker trên máy tôi đang chạy gì?", true));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "text/event-stream");
  std::vector<std::string> payloads = eventPayloads(answer.reply.fullBody());
  // At least one content event plus the end marker. It also makes the back() call below valid,
  // which an empty vector would not allow.
  ASSERT_GE(payloads.size(), 2u);
  EXPECT_EQ(payloads.back(), "[DONE]");

  std::string joined;
  size_t withContent = 0;
  // Stops one short of the end because the last payload is the bare [DONE] marker, which is not
  // JSON.
  for (size_t i = 0; i + 1 < payloads.size(); ++i) {
    // With exceptions switched off, malformed text yields a discarded value, so the is_object
    // check reports it together with the payload.
    Json event = Json::parse(payloads[i], nullptr, false);
    ASSERT_TRUE(event.is_object()) << payloads[i];
    // event is not const, so looking up a missing "choices" inserts null and fails is_array
    // instead of throwing.
    ASSERT_TRUE(event["choices"].is_array() && !event["choices"].empty()) << payloads[i];
    const Json& delta = event["choices"][0]["delta"];
    ASSERT_TRUE(delta.is_object()) << payloads[i];
    // A delta without "content" counts as an empty piece. It is allowed in the stream but not
    // counted in withContent.
    std::string piece = delta.value("content", std::string());
    if (!piece.empty()) ++withContent;
    joined += piece;
  }
  EXPECT_GE(withContent, 3u) << "the answer comes in several pieces";
  // Pieces are cut between characters: joined they give the scripted answer byte for byte.
  EXPECT_EQ(joined, chatAnswer({{"user", "Docker trên máy tôi đang chạy gì?"}},
                               {{"Directory: shop", "index.js\npackage.json"}}));
  EXPECT_NE(joined.find("```bash\ndocker ps\n```"), std::string::npos) << joined;

  // The same question without streaming: the same text in the envelope's data.
  Answer plain =
      call("POST", "/api/container-apps/ai-chat", chatBody("Docker trên máy tôi đang chạy gì?", false));
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.contentType, "application/json");
  EXPECT_EQ(plain.data()["content"], joined);
}

TEST_F(MockServiceTest, ChatProposesHarmlessCommandsAndAnswersReportsWithoutAny) {
  struct Case {
    const char* question;
    const char* fence;  // nullptr: no command proposed
  };
  // The fence is the exact block expected in the answer. The two report cases quote "$ " commands
  // and fences themselves, so they also show that quoted commands are not proposed again.
  const Case cases[] = {
      {"container nào đang chạy?", "```bash\ndocker ps\n```"},
      {"Liệt kê file trong dự án", "```bash\nls -la\n```"},
      {"ổ đĩa còn bao nhiêu dung lượng?", "```bash\ndf -h\n```"},
      {"xem logs giúp tôi", "```bash\ndocker ps -a\n```"},
      {"làm sao để deploy?", nullptr},
      {"xin chào", nullptr},
      // What the client sends after running commands: analysed, nothing new proposed, so an
      // auto-executing client stops after one round.
      {"Tôi đã chạy lệnh, kết quả:\n```\n$ docker ps\nCONTAINER ID\n\n```\nPhân tích kết quả và cho tôi bước "
       "tiếp theo.",
       nullptr},
      {"Kết quả:\n```\n$ ls -la\nls: cannot access\n[exit code: 2]\n```\nPhân tích và cho bước tiếp.",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    Answer answer = call("POST", "/api/container-apps/ai-chat", chatBody(c.question, false));
    ASSERT_EQ(answer.status, 200);
    std::string content = answer.data()["content"];
    EXPECT_FALSE(content.empty());
    if (c.fence) {
      EXPECT_NE(content.find(c.fence), std::string::npos) << content;
      // The first fence must open the block that the last fence closes. "```bash\ndocker ps\n```"
      // has 21 characters, so with the opening at p the closing is at p + 18, and p + 18 - 21 + 3
      // gives p again. A second block would move the last fence and break the equality.
      EXPECT_EQ(content.find("```"), content.rfind("```") - std::string(c.fence).size() + 3) << "one block";
    } else {
      // Neither a fence, an inline code span nor a "$ " line: nothing a client could run.
      EXPECT_EQ(content.find('`'), std::string::npos) << content;
      EXPECT_EQ(content.find("$ "), std::string::npos) << content;
    }
  }
  Answer failed =
      call("POST", "/api/container-apps/ai-chat",
           chatBody("Kết quả:\n```\n$ ls\n[exit code: 2]\n```\nPhân tích và cho bước tiếp.", false));
  // The report says "exit code: 2" with a colon, so merely repeating its text would not match; the
  // answer has to word the code itself.
  EXPECT_NE(failed.data()["content"].get<std::string>().find("exit code 2"), std::string::npos);
}

TEST_F(MockServiceTest, ChatQuotaRunsOutWith402AndBadBodiesGet422) {
  // The service is constructed from options on the first call(), so the quota is set before it.
  // One question is then answered and the second is refused.
  options.aiQuota = 1;
  EXPECT_EQ(call("POST", "/api/container-apps/ai-chat", chatBody("xin chào", true)).status, 200);
  Answer exhausted = call("POST", "/api/container-apps/ai-chat", chatBody("xin chào", true));
  EXPECT_EQ(exhausted.status, 402);
  // A refusal is plain JSON even though the request asked for a stream.
  EXPECT_EQ(exhausted.contentType, "application/json");
  EXPECT_FALSE(exhausted.message().empty());

  // In order: no messages key, an empty list, only an assistant message, a message without
  // content, an unknown role, and a context that is not an array. The quota is already used up
  // here, so 422 also shows that a bad body is reported ahead of the 402.
  const Json bad[] = {
      Json::object(),
      {{"messages", Json::array()}},
      {{"messages", Json::array({{{"role", "assistant"}, {"content", "hi"}}})}},
      {{"messages", Json::array({{{"role", "user"}}})}},
      {{"messages", Json::array({{{"role", "robot"}, {"content", "hi"}}})}},
      {{"messages", Json::array({{{"role", "user"}, {"content", "hi"}}})}, {"context", "x"}},
  };
  for (const auto& body : bad) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(call("POST", "/api/container-apps/ai-chat", body).status, 422);
  }
}

TEST_F(MockServiceTest, AnalyzeAnswersADockerfileSuitedToTheFiles) {
  struct Case {
    Json files;
    const char* from;
    int port;
    const char* mustContain;
  };
  // The two Node cases differ in their scripts: one has a start script, the other only a build
  // script beside server.js. The two Python cases differ in entry file and requirements, which
  // moves the port from 5000 to 8000. A directory is passed as a single name with its listing in
  // brackets.
  const Case cases[] = {
      {Json::array({{{"name", "README.md"}, {"content", ""}},
                    {{"name", "package.json"}, {"content", R"({"scripts":{"start":"node server.js"}})"}},
                    {{"name", "src/ (index.js, utils.js)"}, {"content", ""}}}),
       "FROM node:", 3000, "CMD [\"npm\", \"start\"]"},
      {Json::array({{{"name", "package.json"}, {"content", R"({"scripts":{"build":"vite build"}})"}},
                    {{"name", "server.js"}, {"content", ""}}}),
       "FROM node:", 3000, "RUN npm run build"},
      {Json::array({{{"name", "app.py"}, {"content", ""}},
                    {{"name", "requirements.txt"}, {"content", "Flask==3.0\n"}}}),
       "FROM python:", 5000, "pip install --no-cache-dir -r requirements.txt"},
      {Json::array({{{"name", "main.py"}, {"content", ""}},
                    {{"name", "requirements.txt"}, {"content", "fastapi\n"}}}),
       "FROM python:", 8000, "uvicorn"},
      {Json::array({{{"name", "go.mod"}, {"content", "module x\n"}}, {{"name", "main.go"}, {"content", ""}}}),
       "FROM golang:", 8080, "go build"},
      {Json::array({{{"name", "index.html"}, {"content", ""}}, {{"name", "style.css"}, {"content", ""}}}),
       "FROM nginx:", 80, "/usr/share/nginx/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.dump());
    Answer answer = call("POST", "/api/container-apps/ai-analyze", {{"files", c.files}});
    ASSERT_EQ(answer.status, 200) << answer.reply.body;
    std::string dockerfile = answer.data()["dockerfile"];
    // The first instruction after the comment line picks the stack.
    size_t from = dockerfile.find("\nFROM ");
    ASSERT_NE(from, std::string::npos) << dockerfile;
    // from points at the newline, so the comparison begins one character later and covers only the
    // length of the expected prefix.
    EXPECT_EQ(dockerfile.compare(from + 1, std::string(c.from).size(), c.from), 0) << dockerfile;
    EXPECT_NE(dockerfile.find("EXPOSE " + std::to_string(c.port)), std::string::npos) << dockerfile;
    EXPECT_NE(dockerfile.find(c.mustContain), std::string::npos) << dockerfile;
    // The text search for "EXPOSE 80" would also accept "EXPOSE 8080"; this comparison pins the
    // exact number.
    EXPECT_EQ(answer.data()["port"], c.port);
    EXPECT_FALSE(answer.data().value("model", std::string()).empty());
  }
  // An empty list and an entry without a name are both refused.
  EXPECT_EQ(call("POST", "/api/container-apps/ai-analyze", {{"files", Json::array()}}).status, 422);
  EXPECT_EQ(
      call("POST", "/api/container-apps/ai-analyze", {{"files", Json::array({{{"content", "x"}}})}}).status,
      422);
}

}  // namespace
}  // namespace kest::mock::testing
