// Which requests the environment sends through a proxy, by libcurl's rules: http:// URLs use
// http_proxy (lower case only: HTTP_PROXY may be set by a CGI client), then all_proxy or
// ALL_PROXY; no_proxy (or NO_PROXY) names hosts that go direct, and loopback addresses always
// go direct. A loopback "proxy" records what reaches it.
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/curl_transport.h"
#include "api/proxy_environment.h"
#include "loopback_server.h"
#include "raw_server.h"

namespace kest {
namespace {

using ::testing::StartsWith;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) {
  return [env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

// Sets the proxy variables of a case and clears the others, for the life of the object.
class ProxyVariables {
 public:
  explicit ProxyVariables(const Env& values) {
    for (const char* name : kNames) {
      if (const char* old = std::getenv(name)) saved_[name] = old;
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyVariables() {
    for (const char* name : kNames) {
      auto it = saved_.find(name);
      if (it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::map<std::string, std::string> saved_;
};

TEST(ProxyEnvironmentTest, TheEnvironmentDecidesWhichRequestsAProxyTakes) {
  testing::LoopbackServer direct;
  ASSERT_TRUE(direct.started()) << direct.error();
  direct.on("GET", "/api", {200, "direct"});
  const std::string port = std::to_string(direct.port());

  struct Case {
    std::string url;
    Env env;                       // "PROXY" stands for the proxy's URL
    std::string proxyRequestLine;  // the start of what the proxy receives; empty: nothing
  };
  const Env viaProxy = {{"http_proxy", "PROXY"}};
  const std::vector<Case> cases = {
      {"http://api.kest.invalid/api", viaProxy, "GET http://api.kest.invalid/api HTTP/1.1"},
      {"http://127.0.0.1:" + port + "/api", viaProxy, ""},
      {"http://127.9.9.9:" + port + "/api", viaProxy, ""},
      {"http://localhost:" + port + "/api", viaProxy, ""},
      {"http://[::1]:" + port + "/api", viaProxy, ""},
      {"http://api.kest.invalid/api", {{"HTTP_PROXY", "PROXY"}}, ""},
      {"http://api.kest.invalid/api", {{"https_proxy", "PROXY"}}, ""},
      {"https://api.kest.invalid/api", {{"https_proxy", "PROXY"}}, "CONNECT api.kest.invalid:443 HTTP/1.1"},
      {"http://api.kest.invalid/api", {{"all_proxy", "PROXY"}}, "GET http://api.kest.invalid/api"},
      {"http://api.kest.invalid/api", {{"ALL_PROXY", "PROXY"}}, "GET http://api.kest.invalid/api"},
      {"http://api.kest.invalid/api", {{"http_proxy", "PROXY"}, {"no_proxy", "kest.invalid"}}, ""},
      {"http://api.kest.invalid/api", {{"http_proxy", "PROXY"}, {"no_proxy", ".kest.invalid"}}, ""},
      {"http://api.kest.invalid/api", {{"http_proxy", "PROXY"}, {"NO_PROXY", "other.vn,kest.invalid"}}, ""},
      {"http://notkest.invalid/api",
       {{"http_proxy", "PROXY"}, {"no_proxy", "kest.invalid"}},
       "GET http://notkest.invalid/api"},
      {"http://api.kest.invalid/api", {{"http_proxy", "PROXY"}, {"no_proxy", "*"}}, ""},
      {"http://10.1.2.3/api", {{"http_proxy", "PROXY"}, {"no_proxy", "10.0.0.0/8"}}, ""},
      {"http://11.1.2.3/api",
       {{"http_proxy", "PROXY"}, {"no_proxy", "10.0.0.0/8"}},
       "GET http://11.1.2.3/api"},
      // An IPv6 address goes direct when named itself (libcurl 7.88 matches no IPv6 block).
      {"http://[fd00::5]/api", {{"http_proxy", "PROXY"}, {"no_proxy", "fd00::5"}}, ""},
      {"http://[fe80::5]/api",
       {{"http_proxy", "PROXY"}, {"no_proxy", "fd00::5"}},
       "GET http://[fe80::5]/api"},
  };
  for (const Case& c : cases) {
    testing::RawServer proxy({{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied"}});
    ASSERT_TRUE(proxy.started());
    Env env = c.env;
    for (auto& [name, value] : env) {
      if (value == "PROXY") value = proxy.url();
    }
    SCOPED_TRACE(c.url + " with " + env.begin()->first + "=" + env.begin()->second);
    ProxyVariables variables(env);
    HttpRequest request;
    request.method = "GET";
    request.url = c.url;
    request.timeout = 1500ms;
    CurlTransport transport;
    auto reply = transport.perform(request);
    auto seen = proxy.requests();
    if (c.proxyRequestLine.empty()) {
      EXPECT_TRUE(seen.empty()) << seen.front();
      // Loopback requests reach the server itself.
      if (c.url.starts_with("http://127.0.0.1") || c.url.starts_with("http://localhost")) {
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(reply->body, "direct");
      }
    } else {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_THAT(seen[0], StartsWith(c.proxyRequestLine));
    }
  }
}

TEST(ProxyEnvironmentTest, LibcurlIsToldToSendLoopbackDirect) {
  EXPECT_EQ(noProxyList(lookup({})), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"no_proxy", "a.vn"}, {"NO_PROXY", "b.vn"}})),
            "a.vn,localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"NO_PROXY", "b.vn"}})), "b.vn,localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"no_proxy", "*"}})), "*");
}

}  // namespace
}  // namespace kest
