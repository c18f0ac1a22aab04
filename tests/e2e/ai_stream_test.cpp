// streamAIResponse against a raw loopback server that writes the reply piece by piece with
// pauses between the writes: the answer must reach the screen while it arrives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/chat_transport.h"
#include "config/config.h"
#include "core/settings.h"
#include "fake_context.h"
#include "loopback_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The head keeps the line break after its last header, so hasHeaderLine, which wants a line break
// on both sides, finds the last header too. The comparison is exact, case included, and cannot
// match the request line, which has no line break before it.
struct RawRequest {
  std::string head;  // request line and headers
  std::string body;
  bool hasHeaderLine(const std::string& line) const {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
  }
};

// One accepted connection: the test writes the reply with pauses between the writes.
class Connection {
 public:
  // The descriptor is borrowed: RawServer::serve accepts it before the handler runs and closes it
  // afterwards.
  explicit Connection(int fd) : fd_(fd) {}
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // A send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error; without it SIGPIPE would end the whole test process.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;  // the client has gone
      done += static_cast<size_t>(n);
    }
  }
  // Waits (bounded) until the client closes its side; true when it did.
  bool waitForClose(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    char buffer[256];
    while (std::chrono::steady_clock::now() < end) {
      // Polling in slices of 50 ms lets the loop look at the time limit even while the client is
      // silent.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        // Bytes that still arrive are read and dropped. 0 means the client closed its side and a
        // negative result an error such as a reset; both count as closed.
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }

 private:
  int fd_;
};

// Serves connections one after another on 127.0.0.1 (a free port), each with the next
// handler of the script; records every request.
class RawServer {
 public:
  using Handler = std::function<void(const RawRequest&, Connection&)>;

  // Binds and listens before returning, so a client may connect at once: the backlog holds the
  // connection until serve accepts it. On failure port_ stays 0, no thread starts, and started()
  // tells the test.
  explicit RawServer(std::vector<Handler> handlers) : handlers_(std::move(handlers)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    // Started in the body rather than in the initializer list, because serve uses mutex_ and
    // requests_, which are declared after thread_ and have to exist first.
    thread_ = std::thread([this] { serve(); });
  }
  // serve sees the flag after at most one 50 ms poll, but a handler already running is waited for.
  // The join comes before the close, so the thread does not poll a descriptor that is gone.
  // Handlers capture a test's locals by reference, so those must be declared before the server.
  ~RawServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool started() const { return port_ != 0; }
  // Returns a copy made under the lock, since the server thread may still be appending.
  std::vector<RawRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // The loop ends with the last handler; a connection made after that stays in the backlog
  // unanswered.
  void serve() {
    for (size_t next = 0; next < handlers_.size() && !stop_;) {
      pollfd p{listen_, POLLIN, 0};
      // The short timeout brings the loop back to its check of stop_. A timeout or a failed accept
      // uses up no handler.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      RawRequest request = readRequest(fd);
      {
        // Recorded before the handler writes its reply, so a test that has received an answer
        // finds the request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      Connection connection(fd);
      handlers_[next++](request, connection);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  // Reads until the head and the announced body are there, the client closes, or 5 s have passed;
  // then returns whatever arrived. A head that is not complete leaves both fields empty.
  static RawRequest readRequest(int fd) {
    std::string data;
    char buffer[4096];
    RawRequest request;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    size_t headEnd = std::string::npos;
    size_t length = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // The assignment inside the condition makes this block run once, on the first pass that
      // finds the blank line. Cutting at headEnd + 2 keeps the last header's line break for
      // hasHeaderLine.
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        request.head = data.substr(0, headEnd + 2);
        std::string lower = request.head;
        // Header names are case-insensitive, so the length is looked up in a lower-cased copy
        // while the head keeps its spelling.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lower.find("content-length:");
        // 15 is the length of "content-length:"; stoul skips the blank after it and stops at the
        // carriage return. Without the header the length stays 0 and the request ends with its
        // head.
        if (at != std::string::npos) length = std::stoul(lower.substr(at + 15));
      }
      // The 4 covers the blank line's \r\n\r\n: with headEnd at 100 and a length of 20, reading
      // goes on until 124 bytes are there.
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    if (headEnd != std::string::npos) request.body = data.substr(headEnd + 4);
    return request;
  }

  std::vector<Handler> handlers_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RawRequest> requests_;
};

// A screen that the server thread can watch while the answer is printed.
class WatchedTerminal : public testing::FakeTerminal {
 public:
  // Runs on the thread that prints the answer, while a handler may be waiting in waitFor on the
  // server thread; the mutex guards the inherited stdoutText for both.
  void out(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    stdoutText += text;
    changed_.notify_all();
  }
  bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so text printed earlier counts at once. The
    // result is false when the limit passes without it.
    return changed_.wait_for(lock, limit, [&] { return stdoutText.find(text) != std::string::npos; });
  }
  std::string screen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stdoutText;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// One server-sent event: a data line and the blank line that ends it. For "hi" the line is data:
// {"choices":[{"delta":{"content":"hi"}}]}. The content must be valid UTF-8, because dump throws
// on anything else.
std::string event(const std::string& content) {
  return "data: " + json{{"choices", json::array({{{"delta", {{"content", content}}}}})}}.dump() + "\n\n";
}

// No Content-Length is given, so the body lasts until the connection closes.
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: "
    "close\r\n\r\n";

// A complete reply with its length in bytes, not characters, which matters for the Vietnamese
// texts.
std::string reply(int status, const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// ctx is built from the four fakes and therefore declared after them. A test that needs a second,
// empty screen makes its own WatchedTerminal and Context.
class AIStreamTest : public ::testing::Test {
 protected:
  // Adds "/api" to the endpoint, which is why the request target below begins with it. The check
  // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  std::string ask(RawServer& server, std::chrono::milliseconds limit = 20s) {
    EXPECT_TRUE(server.started());
    config.apiEndpoint = server.url() + "/api";
    config.token = "tok";
    return streamAIResponse(ctx, config, {{"user", "xin chào"}}, {}, limit);
  }
  std::string screen() { return term.screen(); }

  WatchedTerminal term;
  testing::FakeEnvironment env;
  testing::FakeClock clock;
  testing::FakeProcessRunner procs;
  Context ctx{term, env, clock, procs};
  Config config;
};

TEST_F(AIStreamTest, EachEventReachesTheScreenBeforeTheStreamEnds) {
  bool firstShownEarly = false;
  bool secondShownEarly = false;
  // The handler runs on the server thread while ask blocks the test thread. Both flags are set
  // before the end marker is sent, so they are settled when ask returns on that marker.
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead);
    c.send(event("Xin "));
    // The next event is held back until this one shows. A client that printed only at the end of
    // the stream would let the 5 s pass and leave the flag false.
    firstShownEarly = term.waitFor("Xin ", 5s);
    // An event cut in the middle of its line, the rest following later.
    std::string second = event("chào bạn");
    // Twenty bytes end inside the JSON, just after data: {"choices":[{" and the pause lets them
    // arrive on their own; the client has to keep the partial line until the rest comes.
    c.send(second.substr(0, 20));
    std::this_thread::sleep_for(50ms);
    c.send(second.substr(20));
    secondShownEarly = term.waitFor("chào bạn", 5s);
    c.send(event("!") + "data: [DONE]\n\n");
  }});
  EXPECT_EQ(ask(server), "Xin chào bạn!");
  EXPECT_TRUE(firstShownEarly) << "the first event was not printed before the next was sent";
  EXPECT_TRUE(secondShownEarly);
  EXPECT_EQ(screen(), "  AI › Xin chào bạn!\n");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].head.starts_with("POST /api/container-apps/ai-chat HTTP/1.1\r\n"));
  EXPECT_TRUE(requests[0].hasHeaderLine("Content-Type: application/json"));
  EXPECT_TRUE(requests[0].hasHeaderLine("Accept: text/event-stream"));
  EXPECT_TRUE(requests[0].hasHeaderLine("Authorization: Bearer tok"));
  // Compared as a whole text, so the order of the keys counts too. With no files passed, there is
  // no "context" key.
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"role":"user","content":"xin chào"}],"mode":"cli","stream":true})");
}

TEST_F(AIStreamTest, ColouringCarriesAcrossEventsAndOddLinesAreSkipped) {
  ctx.color = true;
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead);
    // A comment line and an event field, both ended by \r\n, leave no trace in the answer.
    c.send(": keep-alive\r\nevent: message\r\n");
    // The opening fence is split, two backticks here and the third in a later event, so the
    // colouring cannot decide on the fence from one event alone.
    c.send(event("Chạy:\n``"));
    std::this_thread::sleep_for(30ms);
    // None of these four lines adds to the expected answer: no blank after "data:", broken JSON,
    // an empty choices list, an empty content.
    c.send("data:{\"choices\":[{\"delta\":{\"content\":\"no blank\"}}]}\n");
    c.send("data: {broken\n");
    c.send("data: {\"choices\":[]}\n");
    c.send("data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n");
    // Ends with the first backtick of the closing fence; the other two open the next event.
    c.send(event("`sh\nls\n`"));
    std::this_thread::sleep_for(30ms);
    // The last backtick has no partner: it is expected at the end of the screen without colour.
    c.send(event("``\nrồi `ls` nhé`"));
    c.send("data: [DONE]\r\n");
    c.send(event("after the end"));
    // The connection stays open: the end marker alone must end the reading.
    c.waitForClose(5s);
  }});
  auto started = std::chrono::steady_clock::now();
  std::string answer = ask(server);
  // The handler keeps the connection open for up to 5 s, so finishing within 4 s shows that the
  // end marker stopped the reading, not the close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(answer, "Chạy:\n```sh\nls\n```\nrồi `ls` nhé`");
  // Backticks are expected in grey and fenced code in yellow, character by character, with the
  // "sh" after the fence and the newlines coloured as well. The ls between single backticks stays
  // plain.
  auto g = [](const std::string& t) { return "\x1b[90m" + t + "\x1b[0m"; };
  auto y = [](char c) { return "\x1b[33m" + std::string(1, c) + "\x1b[0m"; };
  std::string code;
  for (char c : std::string("sh\nls\n")) code += y(c);
  EXPECT_EQ(screen(), "  \x1b[35mAI ›\x1b[0m Chạy:\n" + g("```") + code + g("```") + "\nrồi " + g("`") +
                          "ls" + g("`") + " nhé`\n");
}

TEST_F(AIStreamTest, InvalidBytesShowAndStayAsReplacements) {
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead);
    // Written by hand because event() would throw on these bytes. 0xff cannot begin a sequence,
    // and 0xc3 needs a continuation byte, which z is not: two replacements, and z is kept.
    c.send("data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\xc3z\"}}]}\n\n");
    c.send("data: [DONE]\n\n");
  }});
  EXPECT_EQ(ask(server), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(screen(), "  AI › a\xEF\xBF\xBD\xEF\xBF\xBDz\n");
}

TEST_F(AIStreamTest, OnlyTheEndMarkerPrintsTheLabelAndALineEnd) {
  RawServer server({[&](const RawRequest&, Connection& c) { c.send(kStreamHead + "data: [DONE]\n\n"); }});
  EXPECT_EQ(ask(server), "");
  // The label and the line end appear even though no content came.
  EXPECT_EQ(screen(), "  AI › \n");
}

TEST_F(AIStreamTest, AStreamThatBreaksMidLineKeepsWhatArrived) {
  // Chunked body cut off inside a chunk: a read error after the head.
  RawServer chunked({[&](const RawRequest&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string part = event("phần đầu ``") + "data: {\"choices\":[{\"delta\":{\"con";
    char size[16];
    // The chunk size, in hexadecimal, promises 100 bytes more than are sent; serve then closes the
    // connection, so the client meets the end inside the chunk.
    std::snprintf(size, sizeof size, "%zx\r\n", part.size() + 100);
    c.send(size + part);
  }});
  // The two backticks that might have begun a fence still come out at the end, while the
  // half-written event is dropped.
  EXPECT_EQ(ask(chunked), "phần đầu ``");
  EXPECT_EQ(screen(), "  AI › phần đầu ``\n");

  // A body that simply ends without a newline: its last event still counts.
  WatchedTerminal fresh;
  RawServer eof({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead + event("một ") + R"(data: {"choices":[{"delta":{"content":"hai"}}]})");
  }});
  Context other{fresh, env, clock, procs};
  config.apiEndpoint = eof.url();
  EXPECT_EQ(streamAIResponse(other, config, {{"user", "q"}}, {}, 20s), "một hai");
  EXPECT_EQ(fresh.screen(), "  AI › một hai\n");
}

TEST_F(AIStreamTest, TheTimeLimitEndsAStalledStreamWithWhatArrived) {
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead + event("đang "));
    // Holds the connection open well past the client's 700 ms, so the client's limit is what ends
    // the stream; the wait is over as soon as the client closes.
    c.waitForClose(5s);
  }});
  EXPECT_EQ(ask(server, 700ms), "đang ");
  EXPECT_EQ(screen(), "  AI › đang \n");
}

TEST_F(AIStreamTest, ALineOver64KiBStopsTheReading) {
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(kStreamHead + event("trước "));
    // 70000 characters exceed 64 KiB (65536 bytes) even without the prefix. The text before this
    // line is kept, and the valid event after it must not appear.
    c.send("data: " + std::string(70000, 'x') + "\n");
    c.send(event("sau"));
    c.waitForClose(5s);
  }});
  EXPECT_EQ(ask(server), "trước ");
  EXPECT_EQ(screen(), "  AI › trước \n");
}

TEST_F(AIStreamTest, Quota402PrintsTheTopUpLineWithoutFallback) {
  RawServer server({[&](const RawRequest&, Connection& c) {
    c.send(reply(402, "application/json", R"({"message":"AI quota exceeded."})"));
  }});
  EXPECT_EQ(ask(server), "");
  // The line is built from the dashboard host; the message in the reply's body is not shown.
  EXPECT_EQ(screen(),
            "  ⚠ AI quota hết. Nạp thêm tại: " + std::string(settings::dashboardHost()) + "/api-keys\n");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AIStreamTest, OtherStatusesFallBackToOneJsonRequest) {
  // fallbackBody answers the second request; answer is what the call returns and screen what it
  // prints.
  struct Case {
    const char* what;
    std::string fallbackBody;
    std::string answer;
    std::string screen;
  };
  // Only data.content is an answer, even beside an "error" status. Its later lines are indented by
  // seven columns, the width of "  AI › ". Otherwise the message is shown, or a fixed line when
  // there is none or the body is not JSON.
  const std::vector<Case> cases = {
      {"data.content", R"({"status":"error","message":"m","data":{"content":"Dùng:\n$ docker ps"}})",
       "Dùng:\n$ docker ps", "  AI › Dùng:\n       $ docker ps\n"},
      {"message only", R"({"status":"error","message":"Model quá tải"})", "", "  ✗ Model quá tải\n"},
      {"neither", R"({"status":"error"})", "", "  ✗ AI không phản hồi\n"},
      {"not JSON", "<html>bad gateway</html>", "", "  ✗ AI không phản hồi\n"},
  };
  for (const auto& c : cases) {
    WatchedTerminal fresh;
    Context other{fresh, env, clock, procs};
    RawServer server(
        {[&](const RawRequest&, Connection& conn) { conn.send(reply(500, "text/plain", "oops")); },
         [&](const RawRequest&, Connection& conn) {
           // This status is an error too, yet the first case still expects an answer: the body
           // decides, not the status.
           conn.send(reply(503, "application/json", c.fallbackBody));
         }});
    config.apiEndpoint = server.url();
    config.token = "tok";
    EXPECT_EQ(streamAIResponse(other, config, {{"user", "q"}}, {{"go.mod", "module x"}}, 20s), c.answer)
        << c.what;
    EXPECT_EQ(fresh.screen(), c.screen) << c.what;
    auto requests = server.requests();
    // An ASSERT, because the lines below index the second request.
    ASSERT_EQ(requests.size(), 2u) << c.what;
    EXPECT_TRUE(requests[1].hasHeaderLine("Accept: application/json"));
    EXPECT_TRUE(requests[1].hasHeaderLine("Authorization: Bearer tok"));
    // The fallback repeats the messages and the context files, with "stream" now false.
    EXPECT_EQ(
        requests[1].body,
        R"({"context":[{"name":"go.mod","content":"module x"}],"messages":[{"role":"user","content":"q"}],)"
        R"("mode":"cli","stream":false})");
  }
}

TEST_F(AIStreamTest, AJsonAnswerIsPrintedInTheFormattedLayout) {
  RawServer server(
      {[&](const RawRequest&, Connection& c) {
         // JSON in reply to the streaming request is taken as the answer, also with a charset
         // after the media type. The second handler is thus left for the second ask.
         c.send(reply(200, "application/json; charset=utf-8", R"({"data":{"content":"Một\n# Hai"}})"));
       },
       [&](const RawRequest&, Connection& c) { c.send(reply(200, "application/json", R"({"data":{}})")); }});
  EXPECT_EQ(ask(server), "Một\n# Hai");
  EXPECT_EQ(screen(), "  AI › Một\n       # Hai\n");
  EXPECT_EQ(ask(server), "");  // empty content: nothing printed
  EXPECT_EQ(screen(), "  AI › Một\n       # Hai\n");
}

TEST_F(AIStreamTest, NoConnectionAndABadEndpoint) {
  int port;
  {
    // Borrows a free port and gives it up at the end of the block, so that a connection to it is
    // refused.
    RawServer closed({});
    port = std::stoi(closed.url().substr(closed.url().rfind(':') + 1));
  }
  config.apiEndpoint = "http://127.0.0.1:" + std::to_string(port);
  config.token = "tok";
  EXPECT_EQ(streamAIResponse(ctx, config, {{"user", "q"}}, {}, 5s), "");
  // Only the beginning is compared; what follows is the error's own text.
  EXPECT_TRUE(screen().starts_with("  ✗ Không kết nối được AI: Post \"http://127.0.0.1:" +
                                   std::to_string(port) + "/container-apps/ai-chat\": "))
      << screen();

  WatchedTerminal fresh;
  Context other{fresh, env, clock, procs};
  // The blank makes the URL invalid, so the failure is reported as a parse error rather than a
  // failed connection.
  config.apiEndpoint = "http://bad host";
  EXPECT_EQ(streamAIResponse(other, config, {{"user", "q"}}, {}, 5s), "");
  EXPECT_TRUE(fresh.screen().starts_with("  ✗ Lỗi: parse \"http://bad host/container-apps/ai-chat\": "))
      << fresh.screen();
}

TEST(ChatBinary, AProposedCommandRunsWithBashAndItsOutputIsTheNextTurn) {
  testing::LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  auto sse = [](const std::string& text) {
    return testing::ScriptedReply{200, event(text) + "data: [DONE]\n\n", "text/event-stream"};
  };
  // The first reply proposes a command in a bash block; the second answers the request that
  // carries its output.
  server.onSequence(
      "POST", "/container-apps/ai-chat",
      {sse("Thử lệnh này:\n```bash\ngrep xin-chao notes.txt missing.txt\n```\n"), sse("Lệnh lỗi 2.")});
  testing::TempDir home;
  testing::TempDir project;
  home.write(".kest/config.json", R"({"api_endpoint":")" + server.url() + R"(","token":"tok"})", 0600);
  // A read-only proposal (it runs by itself) that writes to both streams and fails.
  project.write("notes.txt", "xin-chao\n");
  // The words after "ask" are joined with blanks into one question, "kiểm tra". The "exit" on
  // standard input ends the chat.
  auto r = testing::runBinary({"ask", "kiểm", "tra"}, testing::baseEnvironment(home.path()), "exit\n",
                              project.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  ⚡ Chạy: grep xin-chao notes.txt missing.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  notes.txt:xin-chao\n  grep: missing.txt: No such file or directory\n"),
            std::string::npos)
      << r.out;
  // grep returns 2 when a file cannot be read, even though another one matched.
  EXPECT_NE(r.out.find("  ✗ exit code 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  AI › Lệnh lỗi 2.\n"), std::string::npos) << r.out;

  auto requests = server.requestsTo("POST", "/container-apps/ai-chat");
  ASSERT_EQ(requests.size(), 2u);
  json second = json::parse(requests[1].body);
  // The second request carries the conversation so far: the question comes first and the command's
  // result last, as a user message.
  ASSERT_EQ(second["messages"].size(), 3u);
  EXPECT_EQ(second["messages"][0]["content"], "kiểm tra");
  EXPECT_EQ(second["messages"][2]["role"], "user");
  // Unlike on the screen, the output is not indented here; the command stands above it and the
  // exit code below.
  EXPECT_EQ(second["messages"][2]["content"],
            "Tôi đã chạy lệnh, kết quả:\n```\n$ grep xin-chao notes.txt missing.txt\nnotes.txt:xin-chao\n"
            "grep: missing.txt: No such file or directory\n\n[exit code: 2]\n\n```\n"
            "Phân tích kết quả và cho tôi bước tiếp theo.");
  EXPECT_EQ(second["stream"], true);
}

}  // namespace
}  // namespace kest
