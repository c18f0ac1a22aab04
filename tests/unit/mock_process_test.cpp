// The built kest-mock as scripts run it: port 0 announced on standard output, the API over
// loopback, one log line per request without the token, a clean end on SIGINT and SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kest::mock::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One kest-mock process with its standard output and error on pipes; killed if still running
// when the object goes away.
class MockProcess {
 public:
  // Starts the binary with its output redirected into two pipes. If a pipe cannot be made, pid_
  // stays -1 and the destructor has no process to kill.
  explicit MockProcess(std::vector<std::string> args) {
    int out[2], err[2];
    // O_CLOEXEC closes the original pipe ends when the child calls execv. The copies that dup2
    // makes on descriptors 1 and 2 do not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(KEST_MOCK_BINARY));
      for (auto& a : args) argv.push_back(a.data());
      // execv finds the end of the arguments by this null pointer. The other entries point into
      // args, which lives until the call.
      argv.push_back(nullptr);
      execv(KEST_MOCK_BINARY, argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream flushing that the
      // forked copy of the test program would otherwise run.
      _exit(127);
    }
    // The parent must give up its write ends, or reading would never reach end of file after the
    // child has exited.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~MockProcess() {
    // Once stopWith has collected the process, its id may be reused, so it must not be signalled
    // again. Otherwise the waitpid after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // The first line of standard output, waiting at most `limit`.
  std::string firstLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string line;
    auto deadline = Clock::now() + limit;
    // One read may bring part of a line or more than one line. Text after the first newline is
    // dropped, and on a timeout or end of file the partial line is returned.
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      if (!readSome(out_, line, deadline)) break;
    }
    return line.substr(0, line.find('\n'));
  }

  // Sends `sig` and waits (bounded) for the exit; returns the exit status, or -1.
  int stopWith(int sig, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Signal 0 delivers nothing, which is how waitExit uses this function purely to wait.
    kill(pid_, sig);
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns 0 while the process is running, so the loop can keep to its deadline.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // Death by a signal is reported as 128 plus its number, 143 for SIGTERM, so it cannot be
        // taken for a clean exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // exited_ is still false here, which leaves the kill to the destructor.
    return -1;
  }

  // Waits (bounded) for the process to end by itself; returns its exit status, or -1.
  int waitExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) { return stopWith(0, limit); }

  // Everything written to standard error until it closes (after the exit).
  std::string errorText() {
    std::string text;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // Ends at end of file or after five seconds. Call it after the process has stopped, or it
    // waits out the full limit.
    while (readSome(err_, text, deadline)) {
    }
    return text;
  }

 private:
  // Appends at most one buffer of data. False means that the deadline passed, the pipe was closed
  // or an error occurred; callers do not tell these apart.
  static bool readSome(int fd, std::string& into, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  // Set once waitpid has collected the process, from when on pid_ must not be used.
  bool exited_ = false;
};

int portOf(const std::string& line) {
  std::smatch m;
  static const std::regex kListening(R"(^listening on http://127\.0\.0\.1:(\d+)$)");
  // The whole line has to match. Zero stands for no match, which is unambiguous because a
  // listening socket never has port 0.
  return std::regex_match(line, m, kListening) ? std::stoi(m[1]) : 0;
}

TEST(MockProcessTest, ServesOnAFreePortLogsEachRequestAndEndsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    // A fresh process for each signal. The short delays keep the test quick, and the token is a
    // distinctive string that can be searched for in the log.
    MockProcess mock(
        {"--port", "0", "--token", "secret_tok_42", "--deploy-delay-ms", "50", "--chat-chunk-ms", "20"});
    std::string line = mock.firstLine();
    int port = portOf(line);
    ASSERT_GT(port, 0) << "first line: " << line;

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Headers auth = {{"Authorization", "Bearer secret_tok_42"}};
    auto refused = client.Get("/api/user");
    // A result is true when a response arrived, whatever its status, so connection failures are
    // told apart from the 401.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto user = client.Get("/api/user", auth);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->status, 200);
    EXPECT_EQ(nlohmann::json::parse(user->body)["data"]["email"], "demo@kest.local");

    // Real time: the app runs once the (short) delay has passed.
    auto created = client.Post("/api/container-apps", auth,
                               R"({"name":"web","plan_id":"plan-05x","image":"nginx","image_tag":"alpine",)"
                               R"("port":8080,"source_type":"registry","billing_cycle":"hourly"})",
                               "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201) << created->body;
    std::string id = nlohmann::json::parse(created->body)["data"]["id"];
    std::string state;
    // Up to 100 polls at 20 ms give about two seconds for a deploy of 50 ms, which leaves room on
    // a slow machine.
    for (int poll = 0; poll < 100 && state != "running"; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto app = client.Get(("/api/container-apps/" + id).c_str(), auth);
      ASSERT_TRUE(app);
      state = nlohmann::json::parse(app->body)["data"]["state"];
    }
    EXPECT_EQ(state, "running");

    // The chat answer arrives in pieces over time, not as one block at the end.
    httplib::Request chat;
    chat.method = "POST";
    chat.path = "/api/container-apps/ai-chat";
    // Assigned first, because it replaces all headers, including those set_header adds below.
    chat.headers = auth;
    chat.set_header("Accept", "text/event-stream");
    chat.set_header("Content-Type", "application/json");
    chat.body = R"({"messages":[{"role":"user","content":"docker ps?"}],"mode":"cli","stream":true})";
    std::vector<Clock::time_point> arrivals;
    std::string streamed;
    // Called for each piece as it arrives; returning true lets the transfer continue.
    chat.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
      arrivals.push_back(Clock::now());
      streamed.append(data, size);
      return true;
    };
    auto streamedReply = client.send(chat);
    ASSERT_TRUE(streamedReply);
    EXPECT_EQ(streamedReply->status, 200);
    EXPECT_EQ(streamedReply->get_header_value("Content-Type"), "text/event-stream");
    ASSERT_GE(arrivals.size(), 3u);
    // Three pieces sent 20 ms apart have two gaps between them, hence at least 40 ms.
    EXPECT_GE(arrivals.back() - arrivals.front(), std::chrono::milliseconds(40));
    EXPECT_NE(streamed.find("docker ps"), std::string::npos);
    // The marker with its prefix and blank line is 6 + 6 + 2 = 14 characters, and it must be the
    // very end of the stream.
    EXPECT_EQ(streamed.substr(streamed.size() - 14), "data: [DONE]\n\n");

    // Stopping comes before errorText, which reads until the process has closed its standard
    // error.
    EXPECT_EQ(mock.stopWith(sig), 0);
    std::string log = mock.errorText();
    EXPECT_NE(log.find("GET /api/user 401\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /api/user 200\n"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /api/container-apps 201\n"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /api/container-apps/ai-chat 200\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret_tok_42"), std::string::npos) << log;
  }
}

TEST(MockProcessTest, ABusyPortEndsWithAnErrorInsteadOfServing) {
  MockProcess first({"--port", "0"});
  int port = portOf(first.firstLine());
  ASSERT_GT(port, 0);
  MockProcess second({"--port", std::to_string(port)});
  // The second process has to give up by itself; -1 here would mean that it was still running.
  EXPECT_EQ(second.waitExit(), 1);
  // No port was announced. The process has ended, so the read meets end of file and need not wait.
  EXPECT_EQ(second.firstLine(std::chrono::milliseconds(100)), "");
  EXPECT_NE(second.errorText().find("cannot bind to 127.0.0.1:" + std::to_string(port)), std::string::npos);
  // The first process was not disturbed by the failed start and still shuts down with 0.
  EXPECT_EQ(first.stopWith(SIGTERM), 0);
}

TEST(MockProcessTest, RefusesNonsenseFlags) {
  using Args = std::vector<std::string>;
  for (Args args :
       {Args{"--port", "70000"}, Args{"--deploy-delay-ms", "-1"}, Args{"--token", ""}, Args{"--no-such-flag"},
        // The engine and its registry come together, each in its own form.
        Args{"--engine", "unix:///run/docker.sock"}, Args{"--registry", "127.0.0.1:5000"},
        Args{"--engine", "tcp://127.0.0.1:2375", "--registry", "127.0.0.1:5000"},
        Args{"--engine", "unix:///run/docker.sock", "--registry", "127.0.0.1"},
        Args{"--engine", "unix:///run/docker.sock", "--registry", "127.0.0.1:70000"},
        Args{"--engine", "unix:///run/docker.sock", "--registry", "127.0.0.1:5000/path"}}) {
    SCOPED_TRACE(args[0]);
    MockProcess mock(args);
    int status = mock.waitExit();
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "still running";
  }
}

// An engine that does not answer ends the emulator before it listens, so a script falls back
// at once instead of handing out apps that cannot run.
TEST(MockProcessTest, AnEngineThatDoesNotAnswerEndsItBeforeItListens) {
  MockProcess mock(
      {"--port", "0", "--engine", "unix:///nonexistent/docker.sock", "--registry", "127.0.0.1:5000"});
  EXPECT_EQ(mock.waitExit(), 1);
  EXPECT_EQ(mock.firstLine(std::chrono::milliseconds(100)), "");
  std::string log = mock.errorText();
  EXPECT_TRUE(log.find("kest-mock: cannot reach the container engine at unix:///nonexistent/docker.sock: ") !=
                  std::string::npos ||
              log.find("kest-mock: docker not found on PATH") != std::string::npos)
      << log;
}

}  // namespace
}  // namespace kest::mock::testing
