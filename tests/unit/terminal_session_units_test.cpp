// The pure pieces of the terminal's session: the "~." escape, the address of a session or a
// proxy, and which proxy a connection takes.
#include <string>

#include <gtest/gtest.h>

#include "terminal/address.h"
#include "terminal/escape_filter.h"

namespace kest::terminal {
namespace {

TEST(EscapeFilterTest, TildeDotClosesOnlyAtTheStartOfALine) {
  struct Case {
    std::vector<std::string> pieces;  // fed one after another
    std::string sent;                 // all bytes passed on
    bool closed;
  };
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
    EscapeFilter filter;
    std::string sent;
    bool closed = false;
    for (const auto& piece : c.pieces) {
      if (closed) break;
      auto out = filter.feed(piece);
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
  const Case cases[] = {
      {"ws://127.0.0.1:4011/api/container-apps/a1/terminal/ws?session=3", "ws", "127.0.0.1", 4011,
       "/api/container-apps/a1/terminal/ws?session=3", "127.0.0.1:4011"},
      {"WSS://Term.Example/x", "wss", "term.example", 443, "/x", "term.example"},
      {"wss://term.example:443?s=1#frag", "wss", "term.example", 443, "/?s=1", "term.example"},
      {"ws://[::1]:8080/", "ws", "::1", 8080, "/", "[::1]:8080"},
  };
  for (const Case& c : cases) {
    auto a = parseAddress(c.url);
    ASSERT_TRUE(a) << c.url << ": " << a.error().message;
    EXPECT_EQ(a->scheme, c.scheme) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->target, c.target) << c.url;
    EXPECT_EQ(a->hostHeader(), c.hostHeader) << c.url;
  }
  // A proxy without a scheme or port, as users write it (curl's default port).
  auto proxy = parseAddress("proxy.local", "http", 1080);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->authority(), "proxy.local:1080");
  for (const char* bad :
       {"", "ws://", "ws://h:0/", "ws://h:99999/", "ws://h:x/", "ws://user:pw@h/", "noscheme"}) {
    EXPECT_FALSE(parseAddress(bad)) << bad;
  }
  EXPECT_EQ(withQueryValue("/ws?session=1", "term", "xterm-256color"), "/ws?session=1&term=xterm-256color");
  EXPECT_EQ(withQueryValue("/ws", "term", "a b&c"), "/ws?term=a%20b%26c");
}

}  // namespace
}  // namespace kest::terminal
