// The pure pieces of the terminal's session: the "~." escape, the address of a session or a
// proxy, which session addresses may have the token, and the idle limit's durations.
#include <string>

#include <gtest/gtest.h>

#include "terminal/address.h"
#include "terminal/duration.h"
#include "terminal/escape_filter.h"

namespace kest::terminal {
namespace {

// A "~" at the start of a line has to be held back until the next byte decides: "." closes, a
// second "~" sends one, and anything else sends both.
TEST(EscapeFilterTest, TildeDotClosesOnlyAtTheStartOfALine) {
  struct Case {
    std::vector<std::string> pieces;  // fed one after another
    std::string sent;                 // all bytes passed on
    bool closed;
  };
  // In "~~." the second "~" settles the first and one is sent; the line has then begun, so the "."
  // is ordinary text and "~." goes out.
  const Case cases[] = {
      {{"~."}, "", true},                        // the very first input
      {{"ls\r~."}, "ls\r", true},                // after Enter
      {{"ls\n", "~", "."}, "ls\n", true},        // split over reads
      {{"a~."}, "a~.", false},                   // mid-line: plain text
      {{"~~."}, "~.", false},                    // "~~" sends one "~", which is no escape
      {{"~x"}, "~x", false},                     // "~" and anything else: both
      {{"\r~\r"}, "\r~\r", false},               // "~" then Enter
      {{"~~", "\r~.", "ignored"}, "~\r", true},  // nothing after the close is sent
      {{"\x03\x1a"}, "\x03\x1a", false},         // Ctrl-C and Ctrl-Z are bytes for the remote shell
  };
  for (const Case& c : cases) {
    // A new filter for each case, because it remembers its place in the line between feeds and
    // starts out at the beginning of one.
    EscapeFilter filter;
    std::string sent;
    bool closed = false;
    for (const auto& piece : c.pieces) {
      // Feeding ends with the close, so the piece "ignored" is never handed over.
      if (closed) break;
      auto out = filter.feed(piece);
      // A feed that closes still returns the bytes before the escape: "ls\r~." yields "ls\r"
      // together with close.
      sent += out.bytes;
      closed = out.close;
    }
    EXPECT_EQ(sent, c.sent) << ::testing::PrintToString(c.pieces);
    EXPECT_EQ(closed, c.closed) << ::testing::PrintToString(c.pieces);
  }
}

TEST(SessionAddressTest, ReadsWhatTheConnectionNeeds) {
  struct Case {
    std::string url;
    std::string scheme, host;
    int port;
    std::string target, hostHeader;
  };
  // Scheme and host come out in lower case, a missing port is filled in from the scheme (443 for
  // wss), and an empty path becomes "/". The fragment is dropped. hostHeader leaves out the
  // scheme's default port even when it was written, and puts back the brackets that host has lost
  // for IPv6.
  const Case cases[] = {
      {"ws://127.0.0.1:4011/api/container-apps/a1/terminal/ws?session=3", "ws", "127.0.0.1", 4011,
       "/api/container-apps/a1/terminal/ws?session=3", "127.0.0.1:4011"},
      {"WSS://Term.Example/x", "wss", "term.example", 443, "/x", "term.example"},
      {"wss://term.example:443?s=1#frag", "wss", "term.example", 443, "/?s=1", "term.example"},
      {"ws://[::1]:8080/", "ws", "::1", 8080, "/", "[::1]:8080"},
  };
  for (const Case& c : cases) {
    auto a = parseAddress(c.url);
    // A hard stop, since the address is dereferenced below.
    ASSERT_TRUE(a) << c.url << ": " << a.error().message;
    EXPECT_EQ(a->scheme, c.scheme) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->target, c.target) << c.url;
    EXPECT_EQ(a->hostHeader(), c.hostHeader) << c.url;
  }
  // A proxy without a scheme or port, as users write it (curl's default port).
  auto proxy = parseAddress("proxy.local", "http", 1080);
  // The second and third arguments stand in for a missing scheme and port; without them a bare
  // name such as "noscheme" below is refused.
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->authority(), "proxy.local:1080");
  // Refused are a missing host, port 0, a port above 65535, a port that is no number, and a user
  // name or password in the address.
  for (const char* bad :
       {"", "ws://", "ws://h:0/", "ws://h:99999/", "ws://h:x/", "ws://user:pw@h/", "noscheme"}) {
    EXPECT_FALSE(parseAddress(bad)) << bad;
  }
  // The pair is joined with "&" when the target already has a query and with "?" otherwise. The
  // value is percent-encoded, so the "&" in "a b&c" cannot start another parameter.
  EXPECT_EQ(withQueryValue("/ws?session=1", "term", "xterm-256color"), "/ws?session=1&term=xterm-256color");
  EXPECT_EQ(withQueryValue("/ws", "term", "a b&c"), "/ws?term=a%20b%26c");
}

TEST(SessionAddressTest, TheTokenGoesOnlyToTheApisHost) {
  struct Case {
    std::string api;
    std::string session;
    std::string refusal;  // empty: allowed
  };
  const Case cases[] = {
      {"https://api.kest.vn/api", "wss://api.kest.vn/ws?session=1", ""},
      {"https://api.kest.vn/api", "wss://API.Kest.VN:8443/ws", ""},
      {"https://api.kest.vn:443/api", "wss://api.kest.vn:4011/ws", ""},
      {"http://127.0.0.1:4010/api", "ws://127.0.0.1:4011/ws", ""},
      {"http://127.0.0.1:4010/api", "wss://127.0.0.1:4011/ws", ""},
      {"http://[::1]:4010/api", "ws://[::1]:4011/ws", ""},
      {"https://api.kest.vn/api", "ws://api.kest.vn/ws?session=1",
       "refusing the terminal address ws://api.kest.vn/ws: not wss:// while the API is https"},
      {"https://api.kest.vn/api", "wss://evil.example/ws?session=1",
       "refusing the terminal address wss://evil.example/ws: not on the API's host api.kest.vn"},
      {"https://api.kest.vn/api", "wss://terminal.api.kest.vn/ws",
       "refusing the terminal address wss://terminal.api.kest.vn/ws: not on the API's host api.kest.vn"},
      {"https://api.kest.vn/api", "wss://api.kest.vn.evil.example/ws",
       "refusing the terminal address wss://api.kest.vn.evil.example/ws: not on the API's host api.kest.vn"},
      {"http://127.0.0.1:4010/api", "ws://localhost:4011/ws",
       "refusing the terminal address ws://localhost:4011/ws: not on the API's host 127.0.0.1"},
      {"http://10.1.2.3/api", "ws://10.1.2.3/ws",
       "refusing to send the API token over plain ws to ws://10.1.2.3/ws"},
      {"", "wss://api.kest.vn/ws",
       "refusing the terminal address wss://api.kest.vn/ws: the API endpoint \"\" is not an http(s) address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api + " -> " + c.session);
    auto address = parseAddress(c.session);
    ASSERT_TRUE(address) << address.error().message;
    // The check gets both the parsed address and its original text. The refusals quote the address
    // without its query, so a session value does not end up in the message.
    Status checked = checkSessionAddress(*address, c.session, c.api);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok());
      // The whole sentence is compared because it is shown to the user as it stands.
      EXPECT_EQ(checked.error().message, c.refusal);
    }
  }
}

TEST(DurationTest, UnitsFractionsAndZero) {
  using std::chrono::milliseconds;
  struct Case {
    std::string text;
    // nullopt means the text was refused, which is not the same as the valid duration 0.
    std::optional<milliseconds> value;
  };
  // A unit is required except for a bare 0, and units can be chained: 1m30s is 60000 + 30000 ms.
  // 0.0001s is a tenth of a millisecond and becomes 1, not 0, because an idle limit of 0 means no
  // limit. There is no unit for days, and very large values are refused instead of overflowing.
  const Case cases[] = {
      {"60s", milliseconds(60000)},
      {"90s", milliseconds(90000)},
      {"2m", milliseconds(120000)},
      {"1m30s", milliseconds(90000)},
      {"1.5h", milliseconds(5400000)},
      {"250ms", milliseconds(250)},
      {"0", milliseconds(0)},
      {"0s", milliseconds(0)},
      {"0.0001s", milliseconds(1)},
      {"", std::nullopt},
      {"60", std::nullopt},
      {"-5s", std::nullopt},
      {"5 s", std::nullopt},
      {"s", std::nullopt},
      {"1d", std::nullopt},
      {"1.s5", std::nullopt},
      {"10001h", std::nullopt},
      {"99999999999999999999h", std::nullopt},
  };
  // Comparing optionals covers both outcomes: an empty one equals only another empty one.
  for (const Case& c : cases) EXPECT_EQ(parseDuration(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kest::terminal
