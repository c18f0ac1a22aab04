// The built binary's one transport: libcurl is loaded only by a command that makes a request,
// the process keeps one connection for all its requests (the shell's commands, the chat's
// questions), and a proxied http:// service is reached through the proxy. The dynamic
// loader's own report (LD_DEBUG=libs) says which libraries the process loaded.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loopback_server.h"
#include "raw_server.h"
#include "run_binary.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunResult;
using testing::ScriptedReply;
using ::testing::StartsWith;
using testing::TempDir;

const std::string kApps = R"({"status":"Success","data":[{"id":"7","name":"kept-app","state":"running"}]})";

std::string framed(const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class TransportE2E : public ::testing::Test {
 protected:
  void useService(const std::string& endpoint) {
    home.write(".kest/config.json", R"({"api_endpoint":")" + endpoint + R"(","token":"tok"})", 0600);
  }
  RunResult run(const std::vector<std::string>& args, const testing::EnvMap& extra = {},
                const std::string& input = "") {
    testing::EnvMap env = testing::baseEnvironment(home.path());
    for (const auto& [k, v] : extra) env[k] = v;
    return testing::runBinary(args, env, input, home.path());
  }
  TempDir home;
};

TEST_F(TransportE2E, OnlyACommandThatMakesARequestLoadsLibcurl) {
  testing::LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on("GET", "/container-apps", ScriptedReply{200, kApps});
  useService(server.url());
  const testing::EnvMap debug = {{"LD_DEBUG", "libs"}};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"version"}, {"--help"}}) {
    RunResult r = run(args, debug);
    EXPECT_EQ(r.exitCode, 0);
    // The loader reports every library it looks for; check that it reports at all.
    EXPECT_THAT(r.err, HasSubstr("libc.so"));
    EXPECT_THAT(r.err, Not(HasSubstr("libcurl"))) << args[0];
  }
  RunResult apps = run({"apps"}, debug);
  EXPECT_EQ(apps.exitCode, 0);
  EXPECT_THAT(apps.out, HasSubstr("kept-app"));
  EXPECT_THAT(apps.err, HasSubstr("libcurl.so.4"));
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}

TEST_F(TransportE2E, TheShellsCommandsShareOneConnection) {
  auto server = testing::RawServer::keepingAlive(framed("application/json", kApps));
  ASSERT_TRUE(server->started());
  useService(server->url());
  RunResult r = run({}, {}, "apps\napps\napps\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(count(r.out, "kept-app"), 3u) << r.out;
  EXPECT_EQ(server->requests().size(), 3u);
  EXPECT_EQ(server->connectionsAccepted(), 1);
}

TEST_F(TransportE2E, TheChatsQuestionsShareOneConnection) {
  const std::string events = R"(data: {"choices":[{"delta":{"content":"đây"}}]})"
                             "\n\ndata: [DONE]\n\n";
  auto server = testing::RawServer::keepingAlive(framed("text/event-stream", events));
  ASSERT_TRUE(server->started());
  useService(server->url());
  RunResult r = run({"chat"}, {}, "một\nhai\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(count(r.out, "AI › đây\n"), 2u) << r.out;
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen)
    EXPECT_THAT(request, StartsWith("POST /container-apps/ai-chat HTTP/1.1\r\n"));
  EXPECT_EQ(server->connectionsAccepted(), 1);
}

// A download carries no token: a plain http download site is reached through the proxy (which
// gets the request in the absolute form a client sends to a proxy; it answers it itself).
TEST_F(TransportE2E, AProxiedHttpDownloadSiteIsReachedThroughTheProxy) {
  testing::RawServer proxy({{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}});
  ASSERT_TRUE(proxy.started());
  RunResult r =
      run({"update"}, {{"http_proxy", proxy.url()}, {"KEST_DOWNLOAD_BASE_URL", "http://get.kest.invalid"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("  ✕ Không tải được chữ ký: HTTP 404\n"));
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0], StartsWith("GET http://get.kest.invalid/cli/kest-container-linux-"));
}

// The token never goes in clear to another machine: a plain http service that is not on this
// machine gets nothing (nor does the proxy that would carry it), in one red line naming it.
TEST_F(TransportE2E, APlainHttpServiceElsewhereNeverGetsTheToken) {
  testing::RawServer proxy({{framed("application/json", kApps)}});
  ASSERT_TRUE(proxy.started());
  useService("http://api.kest.invalid/api");
  RunResult r = run({"apps"}, {{"http_proxy", proxy.url()}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "✕ request failed: refusing to send the API token over plain http to "
            "http://api.kest.invalid/api/container-apps\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(proxy.connectionsAccepted(), 0);
}

// The login that went out in clear: an https service answering its POST with 307 and an http
// Location. The e-mail and password never reach the plain server; one line says why.
TEST_F(TransportE2E, LoginIsNeverRedirectedDownToPlainHttp) {
  TempDir certs;
  const std::string make = "cd '" + certs.path() +
                           "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                           " -keyout key.pem -out cert.pem -days 2 -subj /CN=127.0.0.1"
                           " -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  testing::LoopbackServer api(
      testing::LoopbackServerOptions{"127.0.0.1", certs.file("cert.pem"), certs.file("key.pem")});
  ASSERT_TRUE(api.started()) << api.error();
  testing::RawServer plain({{framed("application/json", R"({"data":{"token":"stolen"}})")}});
  ASSERT_TRUE(plain.started());
  api.on("POST", "/api/login",
         ScriptedReply{307, "", "text/plain", {{"Location", plain.url() + "/api/login"}}});
  useService(api.url() + "/api");

  RunResult r = run({"login"}, {{"SSL_CERT_FILE", certs.file("cert.pem")}}, "2\nme@x.vn\nsecret-pw\n");

  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out,
              HasSubstr("  ✕ Đăng nhập thất bại: request failed: refusing a redirect from https to http: " +
                        plain.url() + "/api/login\n"));
  EXPECT_EQ(plain.connectionsAccepted(), 0);
  ASSERT_EQ(api.requestsTo("POST", "/api/login").size(), 1u);
  EXPECT_THAT(api.requestsTo("POST", "/api/login")[0].body, HasSubstr("secret-pw"));
}

}  // namespace
}  // namespace kest
