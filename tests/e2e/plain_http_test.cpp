// The built binary talks to an http:// service over its own socket, without loading libcurl;
// a proxied http:// service still goes through libcurl. The dynamic loader's own report
// (LD_DEBUG=libs) says which libraries the process loaded.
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

const std::string kApps = R"({"status":"Success","data":[{"id":"7","name":"plain-app","state":"running"}]})";

class PlainHttpE2E : public ::testing::Test {
 protected:
  void useService(const std::string& endpoint) {
    home.write(".kest/config.json", R"({"api_endpoint":")" + endpoint + R"(","token":"tok"})", 0600);
  }
  RunResult run(const std::vector<std::string>& args, const testing::EnvMap& extra) {
    testing::EnvMap env = testing::baseEnvironment(home.path());
    for (const auto& [k, v] : extra) env[k] = v;
    return testing::runBinary(args, env, "", home.path());
  }
  TempDir home;
};

TEST_F(PlainHttpE2E, AnHttpServiceIsReachedWithoutLoadingLibcurl) {
  testing::LoopbackServer server;
  ASSERT_TRUE(server.started()) << server.error();
  server.on("GET", "/container-apps", ScriptedReply{200, kApps});
  useService(server.url());
  RunResult r = run({"apps"}, {{"LD_DEBUG", "libs"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("plain-app"));
  // The loader reports every library it looks for; check that it reports at all.
  EXPECT_THAT(r.err, HasSubstr("libc.so"));
  EXPECT_THAT(r.err, Not(HasSubstr("libcurl")));
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}

TEST_F(PlainHttpE2E, AProxiedHttpServiceGoesThroughLibcurl) {
  // The "proxy" answers the request itself; what matters is that it got the request, in the
  // absolute form a client sends to a proxy.
  testing::RawServer proxy({{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(kApps.size()) + "\r\n\r\n" + kApps}});
  ASSERT_TRUE(proxy.started());
  useService("http://api.kest.invalid/api");
  RunResult r = run({"apps"}, {{"LD_DEBUG", "libs"}, {"http_proxy", proxy.url()}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("plain-app"));
  EXPECT_THAT(r.err, HasSubstr("libcurl.so"));
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0], StartsWith("GET http://api.kest.invalid/api/container-apps HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace kest
