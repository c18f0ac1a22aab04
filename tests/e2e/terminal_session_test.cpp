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
                                   unsigned short columns = 111) {
    testing::PtyOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "trap '' TERM; stty -g >before; \"$KEST\" terminal shop; s=$?; stty -g >after; exit $s"};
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
        "; printf 'subjectAltName=IP:127.0.0.1,DNS:terminal.kest.invalid\\n' >ext"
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

// The service names its terminal endpoint by a host name the client never resolves: the
// connection goes through the proxy of https_proxy (a CONNECT tunnel), and TLS is checked
// against that name at the far end of the tunnel.
class ProxiedTerminalSession : public TerminalSession {
 protected:
  ProxiedTerminalSession() : ProxiedTerminalSession(freeLoopbackPort()) {}
  explicit ProxiedTerminalSession(int port)
      : TerminalSession({"--deploy-delay-ms", "200", "--terminal-port", std::to_string(port),
                         "--terminal-host", "terminal.kest.invalid", "--terminal-tls-cert",
                         testCa().dir.file("cert.pem"), "--terminal-tls-key", testCa().dir.file("key.pem")}),
        terminalPort(port) {}
  int terminalPort;
};

TEST_F(ProxiedTerminalSession, TheSessionIsTunnelledThroughTheProxy) {
  ASSERT_TRUE(testCa().made);
  ASSERT_NE(terminalPort, 0);
  testing::ConnectProxy proxy(terminalPort);
  ASSERT_TRUE(proxy.started());
  env["https_proxy"] = proxy.url();
  env["SSL_CERT_FILE"] = testCa().dir.file("ca.pem");
  auto r = testing::runBinary({"terminal", "shop", "-c", "echo tunnelled"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "tunnelled\n");
  auto lines = proxy.requestLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "CONNECT terminal.kest.invalid:" + std::to_string(terminalPort) + " HTTP/1.1");
}

}  // namespace
}  // namespace kest
