// `terminal` against kest-mock's terminal endpoint: an interactive shell through a
// pseudo-terminal (keys, window size, exit status, the local terminal's settings afterwards),
// one command through pipes (-c, exec --), and wss:// with a test certificate authority.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "connect_proxy.h"
#include "run_binary.h"
#include "run_pty.h"
#include "running_mock.h"
#include "test_files.h"

namespace kest {
namespace {

using namespace std::chrono_literals;

// Runs `action` once `marker` exists (polled, bounded), on a thread of its own.
class WhenFileAppears {
 public:
  WhenFileAppears(std::string marker, std::function<void()> action)
      : thread_([marker = std::move(marker), action = std::move(action)] {
          for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(10ms);
          if (std::filesystem::exists(marker)) action();
        }) {}
  ~WhenFileAppears() { thread_.join(); }

 private:
  std::thread thread_;
};

class TerminalSession : public ::testing::Test {
 protected:
  explicit TerminalSession(std::vector<std::string> mockArgs = {"--deploy-delay-ms", "200"})
      : mock(std::move(mockArgs)) {}

  void SetUp() override {
    ASSERT_FALSE(mock.url().empty());
    home.write(".kest/config.json",
               R"({"api_endpoint":")" + mock.url() + R"(/api","token":"kest_demo_token"})", 0600);
    env = testing::baseEnvironment(home.path());
    httplib::Client api(mock.url());
    auto created = api.Post("/api/container-apps", {{"Authorization", "Bearer kest_demo_token"}},
                            R"({"name":"shop","plan_id":"plan-05x","image":"nginx","image_tag":"alpine",)"
                            R"("port":8080,"source_type":"registry","billing_cycle":"hourly"})",
                            "application/json");
    ASSERT_TRUE(created && created->status == 201);
    std::this_thread::sleep_for(300ms);  // deployed
    // What `env set` sends; the redeploy it starts keeps the old pod until it is done.
    auto set = api.Put("/api/container-apps/app-1001/env-vars", {{"Authorization", "Bearer kest_demo_token"}},
                       R"({"env_vars":{"GREETING":"hi-there-42"}})", "application/json");
    ASSERT_TRUE(set && set->status == 200);
    std::this_thread::sleep_for(300ms);
  }

  // The tool at a terminal, inside a shell that records `stty -g` before and after it, so a
  // test can compare the terminal's settings; the shell ignores SIGTERM (the tool does not).
  testing::PtyResult runAtTerminal(std::vector<testing::PtyStep> steps, unsigned short rows = 33,
                                   unsigned short columns = 111, const std::string& flags = "") {
    testing::PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "trap '' TERM; stty -g >before; \"$KEST\" terminal shop " + flags +
                        "; s=$?; stty -g >after; exit $s"};
    o.env = env;
    o.env["TERM"] = "xterm";
    o.env["KEST"] = KEST_BINARY;
    o.cwd = project.path();
    o.rows = rows;
    o.columns = columns;
    o.steps = std::move(steps);
    o.timeout = 20s;
    return testing::runInPty(o);
  }

  void expectSettingsRestored() {
    std::string before = testing::readFile(project.file("before"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(testing::readFile(project.file("after")), before);
  }

  testing::RunningMock mock;
  testing::TempDir home;
  testing::TempDir project;
  testing::EnvMap env;
};

TEST_F(TerminalSession, AShellWithTheAppsEnvironmentSizeAndExitStatus) {
  const std::string hint = "Gõ ~. ở đầu dòng để đóng phiên.";
  testing::PtyStep resize{"33 111", "stty size\r"};
  resize.resizeRows = 40;
  resize.resizeColumns = 120;
  resize.delay = 300ms;  // the resize message goes out before the keys
  auto r = runAtTerminal({
      {hint, "echo $GREETING\r"},
      {"hi-there-42", "stty size\r"},
      resize,
      {"40 120", "exit 3\r"},
  });
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timedOut) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_EQ(r.stepsDone, 4u) << r.error << "\n" << r.output;
  expectSettingsRestored();
}

TEST_F(TerminalSession, EveryWayOutRestoresTheTerminal) {
  const std::string hint = "Gõ ~. ở đầu dòng để đóng phiên.";
  const std::string marker = project.file("marker");
  struct Case {
    std::string name;
    std::vector<testing::PtyStep> steps;
    std::function<void()> whenMarked;  // run by the test once the remote shell made the marker
    int status;
    std::string shown;  // a text the screen must show; empty: none checked
  };
  testing::PtyStep term{"ready", ""};
  term.signal = SIGTERM;
  std::vector<Case> cases;
  cases.push_back({"tilde-dot", {{hint, "echo ready\r"}, {"ready", "~."}}, {}, 0, "Đã đóng phiên terminal."});
  cases.push_back({"sigterm", {{hint, "echo ready\r"}, term}, {}, 128 + SIGTERM, ""});
  cases.push_back({"app stopped",
                   {{hint, "touch " + marker + "\r"}},
                   [this] {
                     testing::runBinary({"stop", "shop"}, env);
                   },
                   1,
                   ""});
  cases.push_back({"connection lost",
                   {{hint, "touch " + marker + "\r"}},
                   [this] { mock.kill(SIGKILL); },
                   1,
                   "✕ Mất kết nối tới terminal: "});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    std::optional<WhenFileAppears> watcher;
    if (c.whenMarked) watcher.emplace(marker, c.whenMarked);
    auto r = runAtTerminal(c.steps);
    watcher.reset();
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut) << r.error << "\n" << r.output;
    EXPECT_EQ(r.exitCode, c.status) << r.output;
    if (!c.shown.empty()) {
      EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    }
    expectSettingsRestored();
    if (c.name == "app stopped") {
      testing::runBinary({"start", "shop"}, env);
      std::this_thread::sleep_for(300ms);
    }
  }
}

TEST_F(TerminalSession, OneCommandStreamsItsOutputAndGivesItsStatus) {
  auto c = testing::runBinary({"terminal", "shop", "-c", "printenv GREETING; echo err >&2; exit 5"}, env);
  EXPECT_EQ(c.exitCode, 5) << c.err;
  EXPECT_EQ(c.out, "hi-there-42\nerr\n");
  EXPECT_EQ(c.err, "");

  // The words after "--" are quoted one by one, so a word with blanks stays one word.
  auto e = testing::runBinary({"exec", "shop", "--", "sh", "-c", "echo \"[$1]\"; exit 4", "x", "a  b"}, env);
  EXPECT_EQ(e.exitCode, 4) << e.err;
  EXPECT_EQ(e.out, "[a  b]\n");

  auto json = testing::runBinary({"terminal", "shop", "-c", "true", "-o", "json"}, env);
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.out, "");
  EXPECT_EQ(json.err, "Error: a command in the app has no JSON output (--output json)\n");
}

// A session that hears nothing for the idle limit ends with one line and status 1; every piece
// of output moves the limit on, and "0" means no limit.
TEST_F(TerminalSession, ACommandWithoutOutputForTheIdleLimitEnds) {
  struct Case {
    std::string command;
    std::string limit;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"echo started; sleep 20", "400ms", 1,
       "started\n  ✕ Không có dữ liệu trong 400ms, đã đóng phiên terminal.\n"},
      // Six lines 250 ms apart: 1.5 s in all, never 700 ms without output.
      {"for i in 1 2 3 4 5 6; do echo $i; sleep 0.25; done", "700ms", 0, "1\n2\n3\n4\n5\n6\n"},
      {"sleep 0.8; echo late", "0", 0, "late\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " with " + c.limit);
    const auto start = std::chrono::steady_clock::now();
    auto r = testing::runBinary({"terminal", "shop", "-c", c.command, "--idle-timeout", c.limit}, env);
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// At a terminal, keys typed count as data: with the remote echo off, keys every 500 ms keep a
// 1 s limit from ending the session; with nothing typed it ends, and the terminal's settings
// come back.
TEST_F(TerminalSession, TypingKeepsAnIdleShellOpen) {
  const std::string hint = "Gõ ~. ở đầu dòng để đóng phiên.";
  std::vector<testing::PtyStep> typing = {{hint, "stty -echo\r"}};
  for (const char* key : {"e", "c", "h", "o", " ", "o", "k"}) {
    testing::PtyStep step{"", key};
    step.delay = 500ms;
    typing.push_back(step);
  }
  typing.push_back({"", "\r"});
  typing.push_back({"ok", "exit 0\r"});
  auto kept = runAtTerminal(typing, 33, 111, "--idle-timeout 1s");
  ASSERT_TRUE(kept.started) << kept.error;
  EXPECT_FALSE(kept.timedOut) << kept.error << "\n" << kept.output;
  EXPECT_EQ(kept.exitCode, 0) << kept.output;
  EXPECT_EQ(kept.output.find("Không có dữ liệu"), std::string::npos) << kept.output;
  expectSettingsRestored();

  auto idle = runAtTerminal({{hint, ""}}, 33, 111, "--idle-timeout 1s");
  ASSERT_TRUE(idle.started) << idle.error;
  EXPECT_FALSE(idle.timedOut) << idle.error << "\n" << idle.output;
  EXPECT_EQ(idle.exitCode, 1) << idle.output;
  EXPECT_NE(idle.output.find("✕ Không có dữ liệu trong 1s, đã đóng phiên terminal."), std::string::npos)
      << idle.output;
  expectSettingsRestored();
}

TEST_F(TerminalSession, DestroyEndsTheSessionAndRemovesTheWorkingDirectory) {
  const std::string marker = project.file("marker");
  std::optional<WhenFileAppears> watcher;
  watcher.emplace(marker, [this] { testing::runBinary({"destroy", "shop", "--yes"}, env); });
  auto r = testing::runBinary({"terminal", "shop", "-c", "pwd; touch " + marker + "; sleep 15"}, env);
  watcher.reset();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  ASSERT_FALSE(r.out.empty());
  std::string dir = r.out.substr(0, r.out.find('\n'));
  EXPECT_TRUE(dir.ends_with("/app-1001")) << dir;
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

// A certificate authority and a certificate for 127.0.0.1 it signed, made with openssl.
struct TestCa {
  testing::TempDir dir;
  bool made = false;
  TestCa() {
    std::string script =
        "set -e; cd " + dir.path() +
        "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca "
        "2>/dev/null"
        "; openssl req -newkey rsa:2048 -nodes -keyout key.pem -out req.csr -subj /CN=127.0.0.1 2>/dev/null"
        "; printf 'subjectAltName=IP:127.0.0.1,DNS:terminal.kest.invalid,DNS:api.kest.invalid\\n' >ext"
        "; openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cert.pem -days 2"
        " -extfile ext 2>/dev/null"
        "; openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 -subj /CN=other"
        " 2>/dev/null";
    made = std::system(script.c_str()) == 0;
  }
};

TestCa& testCa() {
  static TestCa ca;
  return ca;
}

class SecureTerminalSession : public TerminalSession {
 protected:
  SecureTerminalSession()
      : TerminalSession({"--deploy-delay-ms", "200", "--terminal-tls-cert", testCa().dir.file("cert.pem"),
                         "--terminal-tls-key", testCa().dir.file("key.pem")}) {}
};

TEST_F(SecureTerminalSession, WssIsVerifiedAgainstTheChosenAuthorities) {
  ASSERT_TRUE(testCa().made);
  env["SSL_CERT_FILE"] = testCa().dir.file("ca.pem");
  auto ok = testing::runBinary({"terminal", "shop", "-c", "echo secure"}, env);
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, "secure\n");

  env["SSL_CERT_FILE"] = testCa().dir.file("other.pem");
  env["SSL_CERT_DIR"] = testCa().dir.path() + "/none";
  auto refused = testing::runBinary({"terminal", "shop", "-c", "echo secure"}, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.out.starts_with("  ✕ Không mở được terminal: SSL certificate problem")) << refused.out;
  EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << refused.out;
}

// Over wss:// the endpoint's TLS is unwrapped in front of the same session code: output larger
// than one relayed piece arrives whole and in order, and the exit status and the close come
// through.
TEST_F(SecureTerminalSession, LongOutputAndTheExitStatusComeThroughTls) {
  ASSERT_TRUE(testCa().made);
  env["SSL_CERT_FILE"] = testCa().dir.file("ca.pem");
  auto r = testing::runBinary({"terminal", "shop", "-c", "seq 1 30000; exit 3"}, env);
  std::string expected;
  for (int i = 1; i <= 30000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// In the interactive shell Ctrl-C closes a command run with -c from this side and the shell
// prompts again; the next line (a command after "--", as on the command line) still works.
TEST_F(TerminalSession, CtrlCInTheShellEndsACommandAndKeepsTheShell) {
  testing::PtyOptions o;
  o.env = env;
  o.env["TERM"] = "dumb";
  o.cwd = project.path();
  testing::PtyStep interrupt{"started", "\x03"};
  interrupt.delay = 200ms;
  o.steps = {
      {"kest ›", "terminal shop -c \"echo started; sleep 30\"\n"},
      interrupt,
      {"Đã đóng phiên terminal.", "exec shop -- echo again\n"},
      {"again", "exit\n"},
  };
  o.timeout = 20s;
  auto r = testing::runInPty(o);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timedOut) << r.error << "\n" << r.output;
  EXPECT_EQ(r.stepsDone, 4u) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

// A port that was free a moment ago on 127.0.0.1 (the endpoint behind the proxy needs a known one).
int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// The service, API and terminal alike, is named by a host name the client never resolves:
// every connection goes through the proxy of https_proxy (a CONNECT tunnel to the port it
// names), and TLS is checked against that name at the far end. The API is an https front on
// this machine that hands every request on to kest-mock.
class ProxiedTerminalSession : public TerminalSession {
 protected:
  ProxiedTerminalSession() : ProxiedTerminalSession(freeLoopbackPort()) {}
  explicit ProxiedTerminalSession(int port)
      : TerminalSession({"--deploy-delay-ms", "200", "--terminal-port", std::to_string(port),
                         "--terminal-host", "terminal.kest.invalid", "--terminal-tls-cert",
                         testCa().dir.file("cert.pem"), "--terminal-tls-key", testCa().dir.file("key.pem")}),
        terminalPort(port),
        front(testCa().dir.file("cert.pem").c_str(), testCa().dir.file("key.pem").c_str()) {}

  void SetUp() override {
    TerminalSession::SetUp();
    ASSERT_TRUE(testCa().made);
    ASSERT_TRUE(front.is_valid());
    const std::string upstream = mock.url();
    auto forward = [upstream](const httplib::Request& req, httplib::Response& res) {
      httplib::Client api(upstream);
      httplib::Request out;
      out.method = req.method;
      out.path = req.target;
      out.body = req.body;
      for (const char* name : {"Authorization", "Content-Type"}) {
        if (req.has_header(name)) out.headers.emplace(name, req.get_header_value(name));
      }
      auto reply = api.send(out);
      if (!reply) {
        res.status = 502;
        return;
      }
      res.status = reply->status;
      res.set_content(reply->body, reply->get_header_value("Content-Type").c_str());
    };
    front.Get(".*", forward);
    front.Post(".*", forward);
    front.Put(".*", forward);
    front.Delete(".*", forward);
    frontPort = front.bind_to_any_port("127.0.0.1");
    ASSERT_GT(frontPort, 0);
    serving = std::thread([this] { front.listen_after_bind(); });
    home.write(".kest/config.json",
               R"({"api_endpoint":"https://terminal.kest.invalid:)" + std::to_string(frontPort) +
                   R"(/api","token":"kest_demo_token"})",
               0600);
  }
  void TearDown() override {
    front.stop();
    if (serving.joinable()) serving.join();
  }

  int terminalPort;
  httplib::SSLServer front;
  int frontPort = 0;
  std::thread serving;
};

TEST_F(ProxiedTerminalSession, TheSessionIsTunnelledThroughTheProxy) {
  ASSERT_NE(terminalPort, 0);
  testing::ConnectProxy proxy(0);
  ASSERT_TRUE(proxy.started());
  env["https_proxy"] = proxy.url();
  env["SSL_CERT_FILE"] = testCa().dir.file("ca.pem");
  auto r = testing::runBinary({"terminal", "shop", "-c", "echo tunnelled"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "tunnelled\n");
  auto lines = proxy.requestLines();
  const std::string toTerminal =
      "CONNECT terminal.kest.invalid:" + std::to_string(terminalPort) + " HTTP/1.1";
  const std::string toApi = "CONNECT terminal.kest.invalid:" + std::to_string(frontPort) + " HTTP/1.1";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), toTerminal), 1) << ::testing::PrintToString(lines);
  for (const auto& line : lines) EXPECT_TRUE(line == toTerminal || line == toApi) << line;
}

// The terminal's address comes from the service's reply: on another host than the API's, or
// plain ws:// while the API is https, the session is refused with one line and nothing is
// opened, the proxy that would carry it included.
TEST_F(ProxiedTerminalSession, ATerminalAwayFromTheApisHostIsNeverContacted) {
  testing::ConnectProxy proxy(0);
  ASSERT_TRUE(proxy.started());
  env["https_proxy"] = proxy.url();
  env["SSL_CERT_FILE"] = testCa().dir.file("ca.pem");
  home.write(".kest/config.json",
             R"({"api_endpoint":"https://api.kest.invalid:)" + std::to_string(frontPort) +
                 R"(/api","token":"kest_demo_token"})",
             0600);
  auto r = testing::runBinary({"terminal", "shop", "-c", "echo leaked"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "  ✕ Không mở được terminal: refusing the terminal address wss://terminal.kest.invalid:" +
                       std::to_string(terminalPort) +
                       "/api/container-apps/app-1001/terminal/ws: not on the API's host api.kest.invalid\n");
  for (const auto& line : proxy.requestLines())
    EXPECT_EQ(line, "CONNECT api.kest.invalid:" + std::to_string(frontPort) + " HTTP/1.1");
}

}  // namespace
}  // namespace kest
