// URL parsing and query form encoding used by the API client.
#include "api/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kest::url {
namespace {

TEST(QueryEscapeTest, FormEncodingLeavesOnlyUnreservedBytes) {
  // The row with \x00 passes its length of 2, because building the string from a plain C string
  // would stop at the zero byte and test an empty one.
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
    EXPECT_EQ(queryEscape(raw), escaped) << raw;
    // The round trip also covers "+", which must come back as a space, while "%2B" comes back as a
    // plus.
    auto back = queryUnescape(escaped);
    ASSERT_TRUE(back.has_value()) << escaped;
    EXPECT_EQ(*back, raw);
  }
  EXPECT_FALSE(queryUnescape("%zz").has_value());
  EXPECT_FALSE(queryUnescape("abc%4").has_value());
  // Lower-case hex digits decode too, and the three bytes E1 BA A1 join into one letter. A failed
  // decode would show up here as "?".
  EXPECT_EQ(queryUnescape("%e1%BA%A1").value_or("?"), "ạ");
}

TEST(QueryTest, ParseDropsMalformedPairsAndEncodeSortsKeys) {
  // Split at "&", the empty piece is skipped, "bad" goes for its broken escape and "semi" for its
  // bare semicolon. "%41" decodes to "A", and "flag" without "=" gets one empty value.
  Values values = parseQuery("b=2&a=1&&b=3&bad=%zz&semi=1;2&%41=x+y&flag");
  Values expected = {{"A", {"x y"}}, {"a", {"1"}}, {"b", {"2", "3"}}, {"flag", {""}}};
  EXPECT_EQ(values, expected);
  // Keys sort by byte, so "A" precedes "a", while the two values of "b" keep their input order.
  EXPECT_EQ(encodeQuery(values), "A=x+y&a=1&b=2&b=3&flag=");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(ParseURLTest, PartsAndTextForm) {
  struct Case {
    std::string text;
    std::string host;
    std::string path;
    std::string rawQuery;
    std::string serialised;
  };
  // The path keeps "%2F" as written. Only the text form escapes the space and the quotes, without
  // escaping "%2F" again; it also keeps the userinfo and a bare trailing "?".
  const std::vector<Case> cases = {
      {"https://api.kest.cloud/api/user", "api.kest.cloud", "/api/user", "",
       "https://api.kest.cloud/api/user"},
      {"HTTP://Host:8080", "Host:8080", "", "", "http://Host:8080"},
      {"http://[::1]:80/a?x=1#frag", "[::1]:80", "/a", "x=1", "http://[::1]:80/a?x=1#frag"},
      {"http://u:p@h//x?", "h", "//x", "", "http://u:p@h//x?"},
      {"http://h/a b/%2F/\"q\"", "h", "/a b/%2F/\"q\"", "", "http://h/a%20b/%2F/%22q%22"},
      {"http://h/x?q=a b|c", "h", "/x", "q=a b|c", "http://h/x?q=a%20b%7Cc"},
      {"http://h/ụ", "h", "/ụ", "", "http://h/%E1%BB%A5"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    auto parsed = parseURL(tc.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->host, tc.host);
    EXPECT_EQ(parsed->path, tc.path);
    EXPECT_EQ(parsed->rawQuery, tc.rawQuery);
    EXPECT_EQ(parsed->toString(), tc.serialised);
  }
}

TEST(ParseURLTest, Rejections) {
  // The messages are raw strings, so \x7f there is four visible characters, while in the input it
  // is a single byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1http://h", R"(parse "1http://h": missing protocol scheme)"},
      {"http://h:80:90", R"(parse "http://h:80:90": invalid character ":" in host name)"},
      {"http://[::1]x", R"(parse "http://[::1]x": invalid port "x" after host)"},
      {"http://a\"b@h", R"(parse "http://a\"b@h": invalid userinfo)"},
      {"http://h/%", R"(parse "http://h/%": invalid URL escape "%")"},
      {"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parseURL(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message, message);
  }
}

}  // namespace
}  // namespace kest::url
