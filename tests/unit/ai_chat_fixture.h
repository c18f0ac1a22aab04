// A signed-in user in a project directory, a loopback service whose AI endpoint streams the
// answers a test queues, and a fake process runner that records the command lines run.
#pragma once
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/chat_types.h"
#include "config/config.h"
#include "core/session.h"
#include "fake_context.h"
#include "loopback_server.h"
#include "sse_answer.h"
#include "test_files.h"

namespace kest::testing {

// A test queues answers, runs the code under test with world.ctx, then checks out() for the
// printed text, ran for the commands and sent(i) for what the service received. The endpoint
// handler and queue() both take the mutex before touching answers.
class AIChatFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // A fatal failure here skips the test body; the address is needed for everything below.
    ASSERT_TRUE(server.started()) << server.error();
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/shop");
    std::ofstream(root + "/home/.kest/config.json")
        << R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})";
    std::ofstream(root + "/shop/package.json") << R"({"name":"shop"})";
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = root + "/shop";
    // The same address and token as in the file above, so code that loads the configuration and
    // code that is handed one agree.
    config.apiEndpoint = server.url();
    config.token = "tok";
    server.on("POST", "/container-apps/ai-chat", [this](const RecordedRequest&) {
      std::lock_guard<std::mutex> lock(mutex);
      // Checked before the queue, so a refused request uses up no answer.
      if (quota) return ScriptedReply{402, R"({"message":"quota"})"};
      // An empty queue gives this plain closing answer rather than an error, so a test queues only
      // the answers it cares about.
      std::string answer = "Xong.";
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      return ScriptedReply{200, sseBody(answer), "text/event-stream"};
    });
    // Nothing is really run: every process succeeds, and only an exact bash -c LINE is recorded.
    // For "ls", ran gains "ls" and the output is "out of ls\n".
    world.procs.handler = [this](const ProcessSpec& spec) {
      ProcessResult r;
      r.started = true;
      r.exitCode = 0;
      if (spec.argv.size() == 3 && spec.argv[0] == "bash" && spec.argv[1] == "-c") {
        ran.push_back(spec.argv[2]);
        r.output = "out of " + spec.argv[2] + "\n";
      }
      return r;
    };
  }
  void queue(std::initializer_list<std::string> more) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.insert(answers.end(), more);
  }
  // The conversation sent in the AI request number i.
  Conversation sent(size_t i) const {
    auto requests = server.requestsTo("POST", "/container-apps/ai-chat");
    Conversation turns;
    // Too high an index fails the test but returns an empty conversation, so callers should check
    // the size before indexing.
    if (i >= requests.size()) {
      ADD_FAILURE() << "only " << requests.size() << " AI requests";
      return turns;
    }
    nlohmann::json body = nlohmann::json::parse(requests[i].body);
    for (const auto& m : body["messages"]) turns.push_back({m["role"], m["content"]});
    return turns;
  }
  size_t aiRequests() const { return server.requestsTo("POST", "/container-apps/ai-chat").size(); }
  std::string out() const { return world.out(); }

  LoopbackServer server;
  testing::TempDir scratch;
  std::string root;
  FakeWorld world;
  Session session;
  Config config;
  std::mutex mutex;
  std::deque<std::string> answers;
  bool quota = false;
  std::vector<std::string> ran;  // command lines given to bash -c
};

}  // namespace kest::testing

namespace kest {
inline bool operator==(const ChatMessage& a, const ChatMessage& b) {
  return a.role == b.role && a.content == b.content;
}
inline std::ostream& operator<<(std::ostream& os, const ChatMessage& m) {
  return os << "{" << m.role << ": " << m.content << "}";
}
}  // namespace kest
