// domain add, domain remove, ssl and open against a scripted service.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/session.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The lookup that turns the project's app name into an id; it comes before the update in the
// expected calls.
const std::string kSearchApi = "GET /api/container-apps?search=api";
const std::string kApp = "/api/container-apps/a1";
const std::string kSSL = "/api/container-apps/a1/ssl-status";
const std::string kRenew = "/api/container-apps/a1/renew-ssl";
// Copied from the settings into strings, so the expected texts follow a change of either value.
const std::string kAppDomain(settings::kAppDomain);
const std::string kIngressIP(settings::kIngressIP);

// A logged-in user in a project directory whose .kest.yml names the app "api" (id "a1",
// slug "api-x"); a second app "web" (id "w1") is found by searching for it.
class DomainsCommandTest : public ::testing::Test {
 protected:
  // The order matters: restart() points the new world at directories under root, so root and the
  // files come first.
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    // Only the name is given, no app id, so the commands have to search the service for it.
    std::ofstream(root + "/project/.kest.yml") << "name: api\n";
    restart();
  }

  // Replaces the transport and the terminal, so that each case of a loop starts with no requests
  // and no output. The session and the files stay. Replies scripted earlier are lost with the old
  // transport, so a test scripts its own after this call. Without an argument the input is at its
  // end from the start.
  void restart(const std::string& input = "") {
    http = std::make_shared<testing::FakeTransport>();
    http->replyData("GET", "/api/container-apps?search=api",
                    json::array({{{"id", "a1"}, {"name", "api"}, {"slug", "api-x"}, {"state", "running"}}}));
    http->replyData("GET", "/api/container-apps?search=web",
                    json::array({{{"id", "w1"}, {"name", "web"}, {"slug", "web-y"}}}));
    // An empty list is how the service says that no app has that name.
    http->replyData("GET", "/api/container-apps?search=nope", json::array());
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = root + "/project";
    // Shared with the test, which goes on adding replies and later reads the recorded requests.
    world->ctx.http = http;
    world->term.input = input;
  }

  std::string out() const { return world->out(); }
  // Filtering by method leaves out the lookup that comes before an update. The requests are
  // copied, so the result outlives a restart().
  std::vector<HttpRequest> requestsOf(const std::string& method) const {
    std::vector<HttpRequest> found;
    for (const auto& r : http->requests)
      if (r.method == method) found.push_back(r);
    return found;
  }

  testing::TempDir scratch;
  std::string root;
  std::shared_ptr<testing::FakeTransport> http;
  // Held by pointer so that restart() can swap it for a new one.
  std::unique_ptr<testing::FakeWorld> world;
  Session session;
};

// Both records are offered, the address first and then the CNAME to the app's default host. These
// lines carry no colour, which is why the coloured test can reuse them.
std::string dnsLines(const std::string& domain, const std::string& slug) {
  return "\n  Cấu hình DNS:\n    A Record:  " + domain + " → " + kIngressIP + "\n    Hoặc CNAME: " + domain +
         " → " + slug + "." + kAppDomain + "\n    SSL tự động cấp sau 1-5 phút\n";
}

// ---- domain add / remove ----

TEST_F(DomainsCommandTest, DomainAddSendsTheDomainAsTypedAndPrintsTheDnsRecords) {
  struct Case {
    // The domain, then optionally the app; without the second word the name in .kest.yml is used.
    Words words;
    std::string search;  // the app search getApp makes
    std::string put;     // the app updated
    std::string slug;
  };
  for (const Case& c : {
           Case{{"Shop.Example.com"}, kSearchApi, kApp, "api-x"},  // the project's app
           Case{{"Shop.Example.com", "web"},
                "GET /api/container-apps?search=web",
                "/api/container-apps/w1",
                "web-y"},
       }) {
    restart();
    // After restart(), which would otherwise throw this reply away.
    http->replyData("PUT", c.put, json::object());
    testing::runCommand(world->ctx, session, "domain add", c.words);
    EXPECT_EQ(out(), "✓ Domain Shop.Example.com đã thêm (SSL đang tự động cấp)\n" +
                         dnsLines("Shop.Example.com", c.slug));
    // Exactly one search and one update, in that order.
    EXPECT_EQ(http->calls(), (std::vector<std::string>{c.search, "PUT " + c.put}));
    auto puts = requestsOf("PUT");
    // Fatal, because the first element is read next.
    ASSERT_EQ(puts.size(), 1u);
    // No check of the form, no change of letter case.
    EXPECT_EQ(*puts[0].body, R"({"custom_domain":"Shop.Example.com"})");
  }
}

TEST_F(DomainsCommandTest, DomainAddColoursOnlyTheSuccessLine) {
  http->replyData("PUT", kApp, json::object());
  // The expected reset stands right after the first line feed, so the DNS lines are outside the
  // coloured stretch.
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "domain add", {"x.com"});
  EXPECT_EQ(out(),
            "\x1b[32m✓ Domain x.com đã thêm (SSL đang tự động cấp)\n\x1b[0m" + dnsLines("x.com", "api-x"));
}

TEST_F(DomainsCommandTest, DomainRemoveSendsNullAndPrintsTheDefaultAddress) {
  http->replyData("PUT", kApp, json::object());
  testing::runCommand(world->ctx, session, "domain remove", {});
  EXPECT_EQ(out(), "✓ Domain reset về api-x." + kAppDomain + "\n");
  auto puts = requestsOf("PUT");
  ASSERT_EQ(puts.size(), 1u);
  // The key is sent with an explicit null and not left out, so the request itself says that the
  // domain is to be cleared.
  EXPECT_EQ(*puts[0].body, R"({"custom_domain":null})");

  restart();
  http->replyData("PUT", "/api/container-apps/w1", json::object());
  // Here the single word names the app, whereas for domain add the first word is the domain.
  testing::runCommand(world->ctx, session, "domain remove", {"web"});
  EXPECT_EQ(out(), "✓ Domain reset về web-y." + kAppDomain + "\n");
  EXPECT_EQ(http->calls().back(), "PUT /api/container-apps/w1");
}

// A refused or failed update is one red line: no DNS records, no reset line.
TEST_F(DomainsCommandTest, ARefusedDomainUpdateIsOneRedLine) {
  struct Case {
    // In the 0 case, body is used as the error text of the exchange and not as a reply.
    long status;  // 0: the exchange itself fails
    std::string body;
    std::string line;
  };
  for (const std::string command : {"domain add", "domain remove"}) {
    for (const Case& c : {
             Case{422, R"({"message":"The custom domain format is invalid."})",
                  "✕ validation error: The custom domain format is invalid.\n"},
             Case{403, "{}", "✕ forbidden: insufficient permissions\n"},
             Case{0, "connection refused", "✕ request failed: connection refused\n"},
         }) {
      // Both the command and the reply change from case to case, so each needs an empty transport.
      restart();
      if (c.status == 0)
        http->fail("PUT", kApp, c.body);
      else
        http->reply("PUT", kApp, c.status, c.body);
      testing::runCommand(world->ctx, session, command,
                          command == "domain add" ? Words{"bad domain"} : Words{});
      // The whole output is compared, so a DNS record or a reset line after the error would fail
      // here.
      EXPECT_EQ(out(), c.line);
      EXPECT_EQ(requestsOf("PUT").size(), 1u);
    }
  }
  restart();
  http->reply("PUT", kApp, 422, R"({"message":"taken"})");
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "domain remove", {});
  EXPECT_EQ(out(), "\x1b[31m✕ validation error: taken\n\x1b[0m");
}

TEST_F(DomainsCommandTest, NoAppMeansNoUpdate) {
  for (const std::string command : {"domain add", "domain remove", "ssl", "open"}) {
    // The input is there in case a command should ask something; the exact output below shows that
    // it does not.
    restart("n\n");
    testing::runCommand(world->ctx, session, command,
                        command == "domain add" ? Words{"x.com", "nope"} : Words{"nope"});
    EXPECT_EQ(out(), "✕ Không tìm thấy app: nope\n");
    // The search is the only request, so nothing was updated, queried or renewed for an unknown
    // app.
    EXPECT_EQ(http->calls(), std::vector<std::string>{"GET /api/container-apps?search=nope"});
    EXPECT_TRUE(world->procs.detached.empty());
  }
}

// ---- ssl ----

const std::string kHeading = "\n  🔒 SSL cho api.example.com\n\n";
// Ends without a line feed because the answer is typed on the same line. The typed text is not
// part of the output, so the next line follows the prompt directly in the expected strings.
const std::string kPrompt = "\n  Cấp lại SSL? [Y/n]: ";
const std::string kRenewed = "  ✓ Đang cấp lại SSL. Đợi 1-3 phút.\n    Kiểm tra lại: kest-container ssl\n";

TEST_F(DomainsCommandTest, SslWithACertificateShowsItsDateAndAsksNothing) {
  struct Case {
    std::string notAfter;
    std::string expiry;
  };
  // The date is the first ten characters: 2025-04-05T08:30:00Z becomes 2025-04-05, and 2025-4,
  // with only six, is shown as it is.
  for (const Case& c : {
           Case{"2025-04-05T08:30:00Z", "    Hết hạn: 2025-04-05\n"},
           Case{"2025-04-05", "    Hết hạn: 2025-04-05\n"},
           Case{"2025-4", "    Hết hạn: 2025-4\n"},  // shorter: whole
           Case{"", ""},                             // empty: no date line
       }) {
    restart("n\n");
    http->replyData("GET", kSSL,
                    {{"domain", "api.example.com"},
                     {"has_ssl", true},
                     {"status", "active"},
                     {"not_before", "2025-01-05T08:30:00Z"},
                     {"not_after", c.notAfter}});
    testing::runCommand(world->ctx, session, "ssl", {});
    EXPECT_EQ(out(), kHeading + "  ✓ SSL Active\n" + c.expiry + "\n") << c.notAfter;
    // With a certificate in place no renewal is sent, and the exact output above rules out the
    // prompt.
    EXPECT_TRUE(requestsOf("POST").empty());
  }
}

TEST_F(DomainsCommandTest, SslWithoutACertificateAsksAndRenewsOnAYes) {
  struct Case {
    json status;
    std::string input;
    std::string shown;  // the status lines
    bool renews;
  };
  // Shown for both pending and challenging. The reason is added only if the service gives one, and
  // not for a failed status, as the text in the failed reply makes visible.
  const std::string pending = "  ⏳ SSL đang được cấp...\n";
  const std::string none = "  ✕ Chưa có SSL\n";
  const json withReason = {
      {"has_ssl", false}, {"status", "pending"}, {"challenge_reason", "DNS chưa trỏ về"}};
  const json challenging = {{"has_ssl", false}, {"status", "challenging"}};
  const json failed = {
      {"has_ssl", false}, {"status", "failed"}, {"challenge_reason", "shown only while issuing"}};
  // Only an empty answer, y or Y renews. The first word must match as a whole, so "y please" is a
  // yes while "yes" is a no.
  for (const Case& c : {
           Case{withReason, "\n", pending + "    DNS chưa trỏ về\n", true},  // empty answer: the default
           Case{challenging, "y\n", pending, true},
           Case{challenging, "Y\n", pending, true},
           Case{challenging, "  y  \n", pending, true},     // blanks before the word skipped
           Case{challenging, "y please\n", pending, true},  // one word is read
           Case{challenging, "", pending, true},            // end of input: empty answer
           Case{challenging, "y", pending, true},           // last line without a line feed
           Case{failed, "n\n", none, false},
           Case{failed, "N\n", none, false},
           Case{failed, "yes\n", none, false},
           Case{failed, "không\n", none, false},
           Case{{{"has_ssl", false}, {"status", "PENDING"}}, "n\n", none, false},  // exact words only
           Case{{{"has_ssl", false}}, "n\n", none, false},
       }) {
    restart(c.input);
    // A copy, because the case is const and the domain is the same for all of them.
    json status = c.status;
    status["domain"] = "api.example.com";
    http->replyData("GET", kSSL, status);
    // Scripted for the declining cases too, so a renewal sent by mistake would get a normal answer
    // and be caught by the count of requests.
    http->replyData("POST", kRenew, status);
    // A no to the renewal is the user's decline.
    EXPECT_EQ(testing::runCommand(world->ctx, session, "ssl", {}),
              c.renews ? Outcome::Ok : Outcome::Declined);
    const std::string answer = c.renews ? kRenewed : "";
    // The closing empty line comes after a yes and after a no alike.
    EXPECT_EQ(out(), kHeading + c.shown + kPrompt + answer + "\n") << c.status.dump() << " " << c.input;
    auto posts = requestsOf("POST");
    ASSERT_EQ(posts.size(), c.renews ? 1u : 0u) << c.input;
    if (c.renews) {
      EXPECT_EQ(http->calls().back(), "POST " + kRenew);
      // No body at all, which is not the same as an empty object.
      EXPECT_FALSE(posts[0].body.has_value());
    }
  }
}

// Only the domain within the heading is cyan, and the prompt has no colour. Of the renewal text
// just the first line is green; the hint to check again follows the reset.
TEST_F(DomainsCommandTest, SslLinesInColour) {
  world->ctx.color = true;
  world->term.input = "\n";
  http->replyData("GET", kSSL, {{"domain", "d.io"}, {"has_ssl", false}, {"status", "pending"}});
  http->replyData("POST", kRenew, json::object());
  testing::runCommand(world->ctx, session, "ssl", {});
  EXPECT_EQ(
      out(),
      "\n  🔒 SSL cho \x1b[36md.io\x1b[0m\n\n\x1b[33m  ⏳ SSL đang được cấp...\n\x1b[0m" + kPrompt +
          "\x1b[32m  ✓ Đang cấp lại SSL. Đợi 1-3 phút.\n\x1b[0m    Kiểm tra lại: kest-container ssl\n\n");

  restart("n\n");
  world->ctx.color = true;
  // has_ssl decides on its own here: neither a status nor a date is given, and a missing date
  // leaves out its line just as an empty one does.
  http->replyData("GET", kSSL, {{"domain", "d.io"}, {"has_ssl", true}});
  testing::runCommand(world->ctx, session, "ssl", {});
  EXPECT_EQ(out(), "\n  🔒 SSL cho \x1b[36md.io\x1b[0m\n\n\x1b[32m  ✓ SSL Active\n\x1b[0m\n");
}

// A refused renewal ends at once, without the closing empty line.
TEST_F(DomainsCommandTest, ARefusedRenewalIsAnIndentedRedLine) {
  http->replyData("GET", kSSL, {{"domain", "api.example.com"}, {"has_ssl", false}, {"status", "failed"}});
  // The body is not JSON and is shown as it came.
  http->reply("POST", kRenew, 500, "busy");
  world->term.input = "\n";
  testing::runCommand(world->ctx, session, "ssl", {});
  EXPECT_EQ(out(), kHeading + "  ✕ Chưa có SSL\n" + kPrompt + "  ✕ server error (500): busy\n");
}

TEST_F(DomainsCommandTest, AFailedStatusQueryIsOneRedLineAndNoPrompt) {
  http->reply("GET", kSSL, 404, "{}");
  // An empty line would mean yes at the prompt, so a command that asked in spite of the error
  // would send a renewal and fail the check below.
  world->term.input = "\n";
  testing::runCommand(world->ctx, session, "ssl", {});
  EXPECT_EQ(out(), "✕ not found\n");
  EXPECT_TRUE(requestsOf("POST").empty());

  restart("\n");
  // The named app is found first, so the failing query carries its id, w1, and not that of the
  // project's app.
  http->fail("GET", "/api/container-apps/w1/ssl-status", "timed out");
  testing::runCommand(world->ctx, session, "ssl", {"web"});
  EXPECT_EQ(out(), "✕ request failed: timed out\n");
}

// ---- open ----

TEST_F(DomainsCommandTest, OpenStartsXdgOpenWithTheAddressAsItsOneArgument) {
  struct Case {
    json app;
    std::string address;
  };
  // An external_url is used as it stands; without one the address is https, the slug and the app
  // domain. The last case shows that the scheme may be in capitals and that blanks and shell
  // characters stay untouched.
  for (const Case& c : {
           Case{{{"id", "a1"},
                 {"name", "api"},
                 {"slug", "api-x"},
                 {"external_url", "https://shop.example.com"}},
                "https://shop.example.com"},
           Case{{{"id", "a1"}, {"name", "api"}, {"slug", "api-x"}}, "https://api-x." + kAppDomain},
           Case{{{"id", "a1"}, {"name", "api"}, {"slug", "api-x"}, {"external_url", "HTTP://a.b/x y;$(id)"}},
                "HTTP://a.b/x y;$(id)"},
       }) {
    restart();
    http->replyData("GET", "/api/container-apps?search=site", json::array({c.app}));
    testing::runCommand(world->ctx, session, "open", {"site"});
    EXPECT_EQ(out(), "  🌐 Mở: " + c.address + "\n");
    // The address is a single element of the argument list, so no shell splits or expands it.
    EXPECT_EQ(world->procs.detached, (std::vector<std::vector<std::string>>{{"xdg-open", c.address}}));
    EXPECT_TRUE(world->procs.calls.empty());  // nothing waited for
  }
}

TEST_F(DomainsCommandTest, OpenPrintsTheManualLineWhenXdgOpenCannotStart) {
  // The start is still recorded when it fails, which is why the list holds one entry at the end of
  // the test.
  world->procs.detachedFails = true;
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "open", {"web"});
  EXPECT_EQ(out(), "  🌐 Mở: \x1b[36mhttps://web-y." + kAppDomain + "\x1b[0m\n  Mở thủ công: https://web-y." +
                       kAppDomain + "\n");
  EXPECT_EQ(world->procs.detached.size(), 1u);
}

// Only web addresses reach xdg-open, which would also open local files or hand other schemes
// to whatever program claims them.
TEST_F(DomainsCommandTest, OpenDoesNotHandOtherSchemesToXdgOpen) {
  // The last two have no scheme: a word that looks like an option and a bare host name are held
  // back just like file and javascript addresses.
  for (const std::string url : {"file:///etc/passwd", "--help", "javascript:alert(1)", "api.example.com"}) {
    restart();
    http->replyData("GET", "/api/container-apps?search=site",
                    json::array({{{"id", "a1"}, {"name", "api"}, {"external_url", url}}}));
    testing::runCommand(world->ctx, session, "open", {"site"});
    // The same manual line as after a failed start, so the user still sees the address.
    EXPECT_EQ(out(), "  🌐 Mở: " + url + "\n  Mở thủ công: " + url + "\n");
    EXPECT_TRUE(world->procs.detached.empty()) << url;
  }
}

}  // namespace
}  // namespace kest
