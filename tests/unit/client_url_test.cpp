// URLs as the API client builds them (libcurl's URL API) and the form encoding of its queries.
#include "api/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kest::url {
namespace {

std::string normalizedOrWhy(std::string_view text, const Query* query = nullptr) {
  auto url = normalized(text, query);
  return url ? *url : "error: " + url.error().message;
}

TEST(QueryEncodingTest, FormEncodingLeavesOnlyUnreservedBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my app", "my+app"},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a+b", "a%2Bb"},
      {"a&b=c", "a%26b%3Dc"},
      {"/?#%", "%2F%3F%23%25"},
      {"*!'()", "%2A%21%27%28%29"},
      {"đ", "%C4%91"},
      {std::string("\x00\x7f", 2), "%00%7F"},
      {"", ""},
  };
  for (const auto& [raw, escaped] : cases) {
    const Query query{{"q", raw}};
    EXPECT_EQ(normalizedOrWhy("http://h/x", &query), "http://h/x?q=" + escaped) << raw;
    // The same text read back from a URL's own query comes out the same.
    const Query none;
    EXPECT_EQ(normalizedOrWhy("http://h/x?q=" + escaped, &none), "http://h/x?q=" + escaped) << raw;
  }
  EXPECT_EQ(percentEncoded("a b/ụ~"), "a%20b%2F%E1%BB%A5~");
}

TEST(QueryEncodingTest, TheMapReplacesItsKeysAndTheQueryIsWrittenBackSorted) {
  const Query none;
  // Malformed pairs (a bad escape, a ';') are dropped; '+' is a blank; keys sort by byte.
  EXPECT_EQ(normalizedOrWhy("http://h/x?b=2&a=1&&b=3&bad=%zz&semi=1;2&%41=x+y&flag", &none),
            "http://h/x?A=x+y&a=1&b=2&b=3&flag=");
  const Query set{{"search", "new"}, {"M", "3"}};
  EXPECT_EQ(normalizedOrWhy("http://h/logs?lines=100&search=old&search=older", &set),
            "http://h/logs?M=3&lines=100&search=new");
  // Without a map the query is left as written.
  EXPECT_EQ(normalizedOrWhy("http://h/logs?lines=50&b=2&a=1"), "http://h/logs?lines=50&b=2&a=1");
}

// libcurl's text form. Where it differs from the Go-style parser this replaced, the service sees
// the same resource: an empty path is "/", an empty query is dropped, a blank in a query is '+',
// the escapes libcurl adds itself use lower-case digits.
TEST(NormalizedURLTest, TextForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.kest.cloud/api/user", "https://api.kest.cloud/api/user"},
      {"HTTP://Host:8080", "http://Host:8080/"},
      {"http://[::1]:80/a?x=1#frag", "http://[::1]:80/a?x=1#frag"},
      {"http://u:p@h//x?", "http://u:p@h//x"},
      {"http://h/a b/%2F", "http://h/a%20b/%2F"},
      {"http://h/x?q=a b", "http://h/x?q=a+b"},
      {"http://h/ụ", "http://h/%e1%bb%a5"},
      // Dot segments stay: an escaped id can never become one, and the path is the caller's.
      {"http://h/api/../x", "http://h/api/../x"},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(normalizedOrWhy(text), form) << text;
}

TEST(NormalizedURLTest, Rejections) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"api.kest.cloud/user", R"(parse "api.kest.cloud/user": missing protocol scheme)"},
      {"", R"(parse "": missing protocol scheme)"},
      {"https:///user", R"(parse "https:///user": missing host)"},
      {"https:api/user", R"(parse "https:api/user": missing host)"},
      {"http://h:80:90", R"(parse "http://h:80:90": invalid port after host)"},
      {"http://h:99999/", R"(parse "http://h:99999/": invalid port after host)"},
      {"http://[::1/x", R"(parse "http://[::1/x": invalid IPv6 address in host)"},
      {"http://exa mple.com/x", R"(parse "http://exa mple.com/x": invalid host name)"},
      {"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
      {"http://h\n/x", R"(parse "http://h\n/x": invalid control character in URL)"},
      // Quoted as every message quotes a text: \a for BEL, an invalid byte as \xNN.
      {"http://h/\a", R"(parse "http://h/\a": invalid control character in URL)"},
      {"ht\xfftp://h/", R"(parse "ht\xfftp://h/": missing protocol scheme)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(normalizedOrWhy(text), "error: " + message) << text;
}

TEST(AuthorityTest, SchemeHostAndPort) {
  struct Case {
    std::string text;
    std::string scheme;
    std::string host;
    std::optional<int> port;
  };
  const std::vector<Case> cases = {
      {"https://API.kest.cloud/api", "https", "API.kest.cloud", std::nullopt},
      {"WSS://h:8443/t?x=1", "wss", "h", 8443},
      {"http://[::1]:80/a", "http", "[::1]", 80},
      {"http://u:p@127.0.0.1:0/", "http", "127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    auto parts = authorityOf(c.text);
    ASSERT_TRUE(parts.ok()) << c.text << ": " << parts.error().message;
    EXPECT_EQ(parts->scheme, c.scheme) << c.text;
    EXPECT_EQ(parts->host, c.host) << c.text;
    EXPECT_EQ(parts->port, c.port) << c.text;
  }
  EXPECT_FALSE(authorityOf("no scheme").ok());
}

}  // namespace
}  // namespace kest::url
