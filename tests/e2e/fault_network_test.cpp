// The built binary against a service that misbehaves: refused connections, silence, bodies cut
// short, huge or hostile replies, redirect loops and certificates. Whatever the reply, the
// command ends by itself with one printed line (or its normal output), never a crash or a
// sanitizer report, and the stored configuration is left exactly as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"
#include "raw_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using testing::closedPort;
using testing::readFile;

using ::testing::HasSubstr;
using testing::LoopbackServer;
using testing::RawServer;
using testing::RunResult;
using testing::ScriptedReply;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

// A loopback port nothing listens on: bound, read back and closed again.
size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class FaultNetworkE2E : public ::testing::Test {
 protected:
  // A logged-in user whose service is at `endpoint`.
  void useService(const std::string& endpoint) {
    config = "{\n  \"api_endpoint\": \"" + endpoint + "\",\n  \"token\": \"tok\",\n  \"email\": \"a@b.c\"\n}";
    home.write(".kest/config.json", config, 0600);
  }
  RunResult run(const std::vector<std::string>& args, testing::EnvMap env = {},
                std::chrono::milliseconds timeout = 60s, const std::string& typed = "") {
    testing::RunOptions options;
    options.args = args;
    options.stdinText = typed;
    options.cwd = project.path();
    options.env = testing::baseEnvironment(home.path());
    for (const auto& [k, v] : env) options.env[k] = v;
    options.timeout = timeout;
    return testing::runProgram(options);
  }
  // The one red line a failed command prints, and nothing else anywhere.
  void expectOneFailureLine(const RunResult& r, const std::string& prefix) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("✕ " + prefix)) << r.out;
    EXPECT_EQ(lineCount(r.out), 1u) << r.out;
    EXPECT_EQ(readFile(home.file(".kest/config.json")), config);
  }

  TempDir home;
  TempDir project;
  std::string config;
};

TEST_F(FaultNetworkE2E, ConnectionRefused) {
  useService("http://127.0.0.1:" + std::to_string(closedPort()));
  RunResult r = run({"apps"});
  expectOneFailureLine(r, "request failed: ");
  EXPECT_THAT(r.out, HasSubstr("onnect"));
}

TEST_F(FaultNetworkE2E, ABodyCutShortIsAReadFailure) {
  RawServer server(
      {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
        "{\"status\":\"Success\",\"data\":[{\"id\":\"a1\",\"na"}});
  ASSERT_TRUE(server.started());
  useService(server.url());
  RunResult r = run({"apps"});
  expectOneFailureLine(r, "failed to read response: ");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The AI's event stream breaks off in the middle of an event: what arrived is shown, the
// chat goes on to the next question and ends with the input.
TEST_F(FaultNetworkE2E, AChatStreamCutMidEvent) {
  const std::string event = R"(data: {"choices":[{"delta":{"content":"phần đầu "}}]})";
  RawServer server({{"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n" +
                     event + "\n\n" + R"(data: {"choices":[{"delta":{"con)"}});
  ASSERT_TRUE(server.started());
  useService(server.url());
  RunResult r = run({"chat"}, {}, 60s, "xin chào\nlần hai\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  size_t first = r.out.find("AI › phần đầu \n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AI › phần đầu \n", first + 1), std::string::npos) << r.out;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(readFile(home.file(".kest/config.json")), config);
}

TEST_F(FaultNetworkE2E, ARedirectLoopStopsAfterTenRedirects) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on("GET", "/container-apps",
            ScriptedReply{302, "", "text/plain", {{"Location", server.url() + "/container-apps"}}});
  useService(server.url());
  RunResult r = run({"apps"});
  expectOneFailureLine(r, "request failed: ");
  EXPECT_THAT(r.out, HasSubstr("redirect"));
  EXPECT_EQ(server.requestCount(), 11u);
}

// 50 MB in one reply: read whole, decoded, and the app shown, in bounded time.
TEST_F(FaultNetworkE2E, AFiftyMegabyteReplyIsReadWhole) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  const std::string padding(50u << 20, 'x');
  server.on("GET", "/container-apps",
            ScriptedReply{200, R"({"status":"Success","data":[{"id":"a1","name":"big-app","state":"running",)"
                               R"("padding":")" +
                                   padding + R"("}]})"});
  useService(server.url());
  const auto start = std::chrono::steady_clock::now();
  RunResult r = run({"apps"}, {}, 120s);
  // Generous for a sanitizer build on a busy machine; a stuck read would hit the 30 s limit
  // of the exchange long before.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100s);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("big-app"));
  EXPECT_LT(r.out.size(), 4096u);
}

// A reply nested a hundred thousand levels deep once overflowed the stack when its data was
// copied; it now reads as a reply that is not JSON.
TEST_F(FaultNetworkE2E, ADeeplyNestedReplyDoesNotCrash) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  const size_t depth = 200000;
  server.on("GET", "/container-apps",
            ScriptedReply{200, R"({"status":"Success","data":)" + std::string(depth, '[') +
                                   std::string(depth, ']') + "}"});
  server.on("GET", "/user",
            ScriptedReply{200, R"({"data":{"email":"a@b.c","x":)" + std::string(depth, '[') +
                                   std::string(depth, ']') + "}}"});
  useService(server.url());
  RunResult apps = run({"apps"});
  EXPECT_EQ(apps.exitCode, 1);
  EXPECT_EQ(apps.err, "");
  // Too deep to read safely: an unreadable reply, not an empty one.
  EXPECT_EQ(apps.out, "✕ invalid response: nested more than 512 levels deep\n");
  RunResult whoami = run({"whoami"});
  EXPECT_EQ(whoami.exitCode, 1);
  EXPECT_EQ(whoami.err, "");
  EXPECT_EQ(whoami.out, "✕ Lỗi: invalid response: nested more than 512 levels deep\n");
  EXPECT_EQ(readFile(home.file(".kest/config.json")), config);
}

// Names and logs with NUL bytes, control characters and bytes that are not UTF-8 are shown
// as far as they can be (a byte that is not UTF-8 as U+FFFD), without breaking the table or
// the program.
TEST_F(FaultNetworkE2E, NulBytesAndBadUtf8InNamesAndLogs) {
  LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on(
      "GET", "/container-apps",
      ScriptedReply{200, std::string(R"({"status":"Success","data":[{"id":"a1","name":"nul\u0000name",)") +
                             R"("state":"running"},{"id":"a2","name":"caf)" + "\xe9" +
                             R"(","state":"stopped"}]})"});
  server.on(
      "GET", "/container-apps/a1/logs",
      ScriptedReply{200, std::string(R"({"status":"Success","data":{"logs":"first\u0000line\nsecond )") +
                             "\xff\xfe" + R"( line"}})"});
  useService(server.url());

  RunResult apps = run({"apps"});
  EXPECT_EQ(apps.exitCode, 0);
  EXPECT_EQ(apps.err, "");
  // A NUL is shown, not sent to the terminal.
  EXPECT_THAT(apps.out, HasSubstr("nul\\x00name"));
  EXPECT_THAT(apps.out, HasSubstr("caf\xEF\xBF\xBD"));
  EXPECT_THAT(apps.out, HasSubstr("stopped"));

  // By id: the search's reply here holds both apps, and a word must name one exactly.
  RunResult logs = run({"logs", "a1"});
  EXPECT_EQ(logs.exitCode, 0);
  EXPECT_EQ(logs.err, "");
  EXPECT_EQ(logs.out, "first\\x00line\nsecond \xEF\xBF\xBD\xEF\xBF\xBD line\n");
  EXPECT_EQ(readFile(home.file(".kest/config.json")), config);
}

// A certificate chain for 127.0.0.1 signed by a private CA, made with the openssl program.
class FaultTlsE2E : public FaultNetworkE2E {
 protected:
  void SetUp() override {
    const std::string script =
        "cd '" + certs.path() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key"
        " -out ca.pem -days 2 -subj /CN=kest-test-ca 2>&1"
        " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
        " -out server.csr -subj /CN=127.0.0.1 2>&1"
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile ext.cnf -out server.pem 2>&1";
    testing::RunOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.env = {{"PATH", "/usr/bin:/bin"}};
    RunResult made = testing::runProgram(options);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    server.emplace(
        testing::LoopbackServerOptions{"127.0.0.1", certs.file("server.pem"), certs.file("server.key")});
    ASSERT_TRUE(server->started()) << server->error();
    server->on("GET", "/container-apps",
               ScriptedReply{
                   200, R"({"status":"Success","data":[{"id":"a1","name":"tls-app","state":"running"}]})"});
    useService(server->url());
  }

  TempDir certs;
  std::optional<LoopbackServer> server;
};

TEST_F(FaultTlsE2E, ACertificateFromAnUnknownCaIsRefused) {
  RunResult r = run({"apps"});
  expectOneFailureLine(r, "request failed: ");
  EXPECT_THAT(r.out, HasSubstr("certificate"));
  EXPECT_EQ(server->requestCount(), 0u);
}

TEST_F(FaultTlsE2E, TheCaNamedBySslCertFileIsTrusted) {
  RunResult r = run({"apps"}, {{"SSL_CERT_FILE", certs.file("ca.pem")}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("tls-app"));
  EXPECT_EQ(server->requestCount(), 1u);
}

}  // namespace
}  // namespace kest
