// Which transport takes a request (the plain socket one or libcurl), the no-proxy rules that
// decide it, and how a redirect's Location is resolved.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/dispatching_transport.h"
#include "api/proxy_environment.h"
#include "api/url_reference.h"

namespace kest {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) {
  // The map is captured by copy, so the lookup stays valid after a temporary Env is gone. An unset
  // variable reads as an empty string.
  return [env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
}

TEST(TransportSelectionTest, PlainHttpUnlessAProxyWouldTakeIt) {
  struct Case {
    std::string url;
    Env env;
    bool plain;
  };
  const Env proxy = {{"http_proxy", "http://proxy.corp:3128"}};
  // The plain transport needs an http URL without credentials, with a valid port and with no proxy
  // in its way. Loopback hosts bypass the proxy without a no_proxy entry. HTTP_PROXY in capitals
  // is ignored, whereas all_proxy counts in both spellings. A no_proxy name matches whole labels,
  // so "kest.cloud" covers api.kest.cloud but not notkest.cloud.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/api/user", {}, true},
      {"http://api.kest.cloud/api", {}, true},
      {"HTTP://api.kest.cloud/api", {}, true},
      {"https://api.kest.cloud/api", {}, false},
      {"http://user:pw@127.0.0.1/api", {}, false},
      {"file://localhost/etc/hostname", {}, false},
      {"http://127.0.0.1:99999/", {}, false},
      {"http://api.kest.cloud/api", proxy, false},
      {"http://127.0.0.1:8080/api", proxy, true},
      {"http://127.9.9.9/api", proxy, true},
      {"http://localhost:8080/api", proxy, true},
      {"http://[::1]:8080/api", proxy, true},
      {"http://api.kest.cloud/api", {{"HTTP_PROXY", "http://proxy.corp:3128"}}, true},
      {"http://api.kest.cloud/api", {{"https_proxy", "http://proxy.corp:3128"}}, true},
      {"http://api.kest.cloud/api", {{"all_proxy", "socks5://proxy.corp"}}, false},
      {"http://api.kest.cloud/api", {{"ALL_PROXY", "socks5://proxy.corp"}}, false},
      {"http://api.kest.cloud/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "kest.cloud"}}, true},
      {"http://api.kest.cloud/api", {{"http_proxy", "http://p:1"}, {"no_proxy", ".kest.cloud"}}, true},
      {"http://api.kest.cloud/api",
       {{"http_proxy", "http://p:1"}, {"NO_PROXY", "other.vn, kest.cloud"}},
       true},
      {"http://notkest.cloud/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "kest.cloud"}}, false},
      {"http://api.kest.cloud/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, true},
      {"http://10.1.2.3/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, true},
      {"http://11.1.2.3/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, false},
      {"http://[fd00::5]/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, true},
      {"http://[fe80::5]/api", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, false},
  };
  for (const Case& c : cases) {
    // The label shows just the first variable in map order, where capitals sort before small
    // letters.
    SCOPED_TRACE(c.url + (c.env.empty() ? "" : " with " + c.env.begin()->first));
    DispatchingTransport transport(std::make_shared<CurlTransport>(), lookup(c.env));
    // Only the decision is asked for; no request is made.
    EXPECT_EQ(transport.goesPlain(c.url), c.plain);
  }
}

TEST(TransportSelectionTest, LibcurlIsToldTheSameNoProxyList) {
  // The loopback entries are appended to the user's list so that libcurl bypasses the proxy for
  // the same hosts as goesPlain. The lower-case variable wins when both are set, and "*" stays
  // alone, since it already covers every host.
  EXPECT_EQ(noProxyList(lookup({})), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"no_proxy", "a.vn"}, {"NO_PROXY", "b.vn"}})),
            "a.vn,localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"NO_PROXY", "b.vn"}})), "b.vn,localhost,127.0.0.0/8,::1");
  EXPECT_EQ(noProxyList(lookup({{"no_proxy", "*"}})), "*");
}

TEST(UrlReferenceTest, ResolvesLikeABrowser) {
  struct Case {
    std::string base;
    std::string reference;
    std::optional<std::string> resolved;
  };
  // A relative path replaces what follows the last slash, here "c", and drops the query: "d" gives
  // /a/b/d and "../d?y" gives /a/d?y. Surplus ".." steps stop at the root. A reference of only a
  // query keeps "c", and one of only a fragment keeps the old query too.
  const std::string base = "http://h:8080/a/b/c?q=1";
  const std::vector<Case> cases = {
      {base, "https://other.vn/x", "https://other.vn/x"},
      {base, "//other.vn/x", "http://other.vn/x"},
      {base, "/root?z=2", "http://h:8080/root?z=2"},
      {base, "/a/./b/../d", "http://h:8080/a/d"},
      {base, "d", "http://h:8080/a/b/d"},
      {base, "./d/", "http://h:8080/a/b/d/"},
      {base, "../d?y", "http://h:8080/a/d?y"},
      {base, "../../../../d", "http://h:8080/d"},
      {base, "..", "http://h:8080/a/"},
      {base, "?only", "http://h:8080/a/b/c?only"},
      {base, "#frag", "http://h:8080/a/b/c?q=1"},
      {base, "e#frag", "http://h:8080/a/b/e"},
      {base, "  /trimmed ", "http://h:8080/trimmed"},
      {"http://h", "x", "http://h/x"},
      {base, "", std::nullopt},
      {"not a url", "/x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.reference);
    // An empty reference and a base that is no URL both give nullopt, which optional's comparison
    // tells apart from an empty string.
    EXPECT_EQ(url::resolveReference(c.base, c.reference), c.resolved);
  }
}

}  // namespace
}  // namespace kest
