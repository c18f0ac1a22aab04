// login as a user runs it: the built binary against a loopback service, by flag, from
// KEST_TOKEN, through a piped dialogue and at a terminal (no echo of secrets, colours).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "connect_proxy.h"
#include "core/settings.h"
#include "loopback_server.h"
#include "run_binary.h"
#include "run_pty.h"

namespace kest {
namespace {

using testing::readFile;

using testing::EnvMap;
using testing::LoopbackServer;
using testing::RunResult;
using testing::TempDir;

// Ends a login by flag or by dialogue; the KEST_TOKEN login is expected to stop before this line.
const std::string kDeployHint = "  Bắt đầu deploy: kest-container deploy\n";

// The exact text of the stored file: key order, two-space indent, no final newline. Tests compare
// it whole, so a new or reordered field in the file fails them. Values are pasted in unescaped and
// must hold no quote or backslash.
std::string configText(const std::string& endpoint, const std::string& token, const std::string& email) {
  return "{\n  \"api_endpoint\": \"" + endpoint + "\",\n  \"token\": \"" + token + "\",\n  \"email\": \"" +
         email + "\",\n  \"output_format\": \"table\"\n}";
}

// The menu as printed without colours, up to the prompt, which has no line break because the
// answer is typed on the same line.
std::string menu() {
  return "\n  Chọn cách đăng nhập:\n\n    [1]  API Token (khuyến nghị, lấy tại " +
         std::string(settings::dashboardHost()) +
         "/profile)\n    [2]  Email & Password\n\n  Chọn [1/2] (mặc định 1): ";
}

// Each test gets a HOME and a loopback service of its own. SetUp sets `endpoint`, which
// writeConfig() puts in the file; a test that skips writeConfig() leaves the binary on its
// built-in endpoint.
class LoginE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, so no test runs against a service
    // that did not start.
    ASSERT_TRUE(server.started()) << server.error();
    endpoint = server.url() + "/api";
    server.on(
        "GET", "/api/user",
        {200, R"({"status":"success","data":{"name":"An","email":"an@x.vn","account":{"balance":150000}}})"});
  }
  void writeConfig(const std::string& token = "") {
    home.write(".kest/config.json", configText(endpoint, token, ""), 0600);
  }
  std::string config() const { return readFile(home.file(".kest/config.json")); }
  // insert() keeps keys that are already there, so `extra` can add variables but not replace one
  // that the base environment sets.
  RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "", EnvMap extra = {}) {
    EnvMap env = testing::baseEnvironment(home.path());
    env.insert(extra.begin(), extra.end());
    return testing::runBinary(args, env, stdinText, home.path());
  }

  TempDir home;
  LoopbackServer server;
  std::string endpoint;
};

TEST_F(LoginE2E, ByFlagThenWhoami) {
  writeConfig();
  RunResult r = run({"login", "--token", "tok-e2e-flag"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "✓ Đăng nhập thành công bằng API Token!\n  Xin chào An (an@x.vn)\n" + kDeployHint);
  EXPECT_EQ(r.err, "");
  // The email was not on the command line: it comes from the reply to GET /api/user.
  EXPECT_EQ(config(), configText(endpoint, "tok-e2e-flag", "an@x.vn"));

  // The next process reads the stored token.
  r = run({"whoami"});
  EXPECT_EQ(r.out, "👤 An (an@x.vn)\n💰 Số dư: 150.000đ\n");
  auto requests = server.requestsTo("GET", "/api/user");
  // One request from login, which looks the token up, and one from whoami.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-e2e-flag");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-e2e-flag");

  r = run({"logout"});
  EXPECT_EQ(r.out, "✓ Đã đăng xuất\n");
  // logout empties token and email but keeps the endpoint and the output format.
  EXPECT_EQ(config(), configText(endpoint, "", ""));
}

TEST_F(LoginE2E, ByPipedDialogue) {
  writeConfig();
  server.on(
      "POST", "/api/login",
      {200, R"({"status":"success","data":{"token":"tok-issued","user":{"name":"Me","email":"ME@x.vn"}}})"});
  RunResult r = run({"login"}, "2\nme@x.vn\nsecret\n");
  EXPECT_EQ(r.exitCode, 0);
  // Piped input is not echoed, so "Password: " follows "Email:   " on the same line.
  EXPECT_EQ(r.out, menu() +
                       "\n  Email:   Password: \n\n  ✓ Đăng nhập thành công!\n  Xin chào Me (ME@x.vn)\n\n" +
                       kDeployHint);
  auto posts = server.requestsTo("POST", "/api/login");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"email":"me@x.vn","password":"secret"})");
  EXPECT_FALSE(posts[0].hasHeader("Authorization"));
  EXPECT_EQ(config(), configText(endpoint, "tok-issued", "me@x.vn"));
}

// Without a configuration file the built-in endpoint is used. It is reached through a proxy on
// this machine that tunnels to a TLS loopback server holding a certificate for its host name.
TEST_F(LoginE2E, ByKestTokenWithoutAConfigFile) {
  const std::string url(settings::kDefaultAPIEndpoint);
  if (url.rfind("https://", 0) != 0) GTEST_SKIP() << "the built-in endpoint is not https";
  std::string authority = url.substr(8, url.find('/', 8) - 8);
  const std::string host = authority.substr(0, authority.find(':'));
  // The CONNECT line names a port even when the URL has none. `host` was cut out before this, so
  // the certificate's name stays without a port.
  if (authority.find(':') == std::string::npos) authority += ":443";
  const std::string path = url.substr(url.find('/', 8)) + "/user";

  TempDir certs;
  // A self-signed certificate whose key has no passphrase, so nothing prompts for one. The host is
  // also given as subjectAltName, the field that host name checks read. openssl's messages go to a
  // log that is shown if the command fails.
  const std::string command = "cd '" + certs.path() +
                              "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                              " -keyout key.pem -out cert.pem -days 2 -subj /CN=" +
                              host + " -addext subjectAltName=DNS:" + host + " >openssl.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(certs.file("openssl.log"));
  LoopbackServer api(
      testing::LoopbackServerOptions{"127.0.0.1", certs.file("cert.pem"), certs.file("key.pem")});
  ASSERT_TRUE(api.started()) << api.error();
  api.on("GET", path, {200, R"({"data":{"name":"Bình","email":"binh@x.vn"}})"});
  testing::ConnectProxy proxy(api.port());
  ASSERT_TRUE(proxy.started());

  // The piped answers would choose email and password if the menu appeared; the expected output
  // has no menu, so KEST_TOKEN wins over the dialogue. SSL_CERT_FILE makes the self-signed
  // certificate a trusted root for this process.
  RunResult r = run({"login"}, "2\nme@x.vn\npw\n",
                    {{"KEST_TOKEN", "tok-e2e-env"},
                     {"https_proxy", proxy.url()},
                     {"SSL_CERT_FILE", certs.file("cert.pem")}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "✓ Đăng nhập thành công từ KEST_TOKEN!\n  Xin chào Bình (binh@x.vn)\n");
  EXPECT_EQ(proxy.requestLines(), std::vector<std::string>{"CONNECT " + authority + " HTTP/1.1"});
  auto requests = api.requestsTo("GET", path);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-e2e-env");
  // The fixture's own service must see nothing, as no file pointed the binary at it.
  EXPECT_EQ(server.requestCount(), 0u);
  // The environment's token is used, never stored.
  EXPECT_EQ(config(), configText(url, "", ""));
}

// --- at a terminal -----------------------------------------------------------------------------

class LoginAtTerminal : public LoginE2E {
 protected:
  // Runs login with `steps` as the dialogue: each gives the text to wait for, then the keys to
  // send. TERM comes in through `extra`, as the colour tests depend on it.
  testing::PtyResult runAtTerminal(std::vector<testing::PtyStep> steps, EnvMap extra) {
    testing::PtyOptions o;
    o.args = {"login"};
    o.env = testing::baseEnvironment(home.path());
    o.env.insert(extra.begin(), extra.end());
    o.cwd = home.path();
    o.steps = std::move(steps);
    return testing::runInPty(o);
  }
};

TEST_F(LoginAtTerminal, PastedTokenIsNotEchoedAndLinesAreColoured) {
  writeConfig();
  auto r = runAtTerminal({{"(mặc định 1): ", "1\n"}, {"Nhập API Token: ", "tok-pty-secret-42\n", true}},
                         {{"TERM", "xterm-256color"}});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timedOut) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0);
  // A terminal turns "\n" into "\r\n"; undoing that lets the expected strings below use plain line
  // breaks.
  const std::string out = testing::withUnixLineEnds(r.output);
  EXPECT_EQ(out.find("tok-pty-secret-42"), std::string::npos) << out;
  // The answer to the menu is echoed; the token prompt is followed by the tool's own line break.
  EXPECT_NE(out.find("(mặc định 1): 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Nhập API Token: \n\n"), std::string::npos) << out;
  // The reset code comes after the line break, so the break is inside the coloured text.
  EXPECT_NE(out.find("\n\x1b[1m  Chọn cách đăng nhập:\n\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find("    \x1b[33m[1]\x1b[0m  API Token"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[32m  ✓ Đăng nhập thành công!\n\x1b[0m  Xin chào An (an@x.vn)\n"),
            std::string::npos)
      << out;
  auto requests = server.requestsTo("GET", "/api/user");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-pty-secret-42");
  EXPECT_EQ(config(), configText(endpoint, "tok-pty-secret-42", "an@x.vn"));
}

TEST_F(LoginAtTerminal, PasswordIsNotEchoedAndNoColourWithNoColor) {
  writeConfig();
  server.on(
      "POST", "/api/login",
      {200, R"({"status":"success","data":{"token":"tok-issued","user":{"name":"Me","email":"me@x.vn"}}})"});
  // TERM names a terminal here too, so the missing colours are down to NO_COLOR.
  auto r = runAtTerminal(
      {{"(mặc định 1): ", "2\n"}, {"Email: ", "me@x.vn\n"}, {"Password: ", "pw-pty-77\n", true}},
      {{"TERM", "xterm"}, {"NO_COLOR", "1"}});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timedOut) << r.error << "\n" << r.output;
  EXPECT_EQ(r.exitCode, 0);
  const std::string out = testing::withUnixLineEnds(r.output);
  EXPECT_EQ(out.find("pw-pty-77"), std::string::npos) << out;
  // The email shows because the terminal echoes it; after "Password: " only line breaks follow.
  EXPECT_NE(out.find("  Email: me@x.vn\n  Password: \n\n  ✓ Đăng nhập thành công!\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  auto posts = server.requestsTo("POST", "/api/login");
  ASSERT_EQ(posts.size(), 1u);
  // The hidden password still reaches the service unchanged.
  EXPECT_EQ(posts[0].body, R"({"email":"me@x.vn","password":"pw-pty-77"})");
}

}  // namespace
}  // namespace kest
