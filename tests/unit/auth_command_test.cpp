// login, logout and whoami in-process: a temporary HOME, the service behind a scripted
// transport, the exact printed text and the configuration file afterwards.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include <tuple>

#include "cli/execute.h"
#include "config/config.h"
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

// The "/api" is part of the endpoint, and the client appends "/user" or "/login" to it. That is
// why replies are scripted for "/api/user" and "/api/login".
const std::string kEndpoint = "https://kest.test/api";
// What a 401 turns into whatever its body says. The commands put their own prefix before it, so
// the tests add that prefix themselves.
const std::string kUnauthorized = "unauthorized: token expired or invalid. Run: kest-container login";
const std::string kDeployHint = "  Bắt đầu deploy: kest-container deploy\n";

// Spells out the file byte for byte as a save leaves it: key order, two-space indent and no
// newline at the end. Comparing against it shows that a command changed just the fields it should.
// Nothing is escaped here, so the arguments must not contain quotes or backslashes.
std::string configText(const std::string& endpoint, const std::string& token, const std::string& email,
                       const std::string& format) {
  return "{\n  \"api_endpoint\": \"" + endpoint + "\",\n  \"token\": \"" + token + "\",\n  \"email\": \"" +
         email + "\",\n  \"output_format\": \"" + format + "\"\n}";
}

// The dialogue's opening, up to the choice prompt.
std::string menu() {
  // It ends right after the prompt with no newline, because the typed answer is not part of the
  // captured output.
  return "\n  Chọn cách đăng nhập:\n\n    [1]  API Token (khuyến nghị, lấy tại " +
         std::string(settings::dashboardHost()) +
         "/profile)\n    [2]  Email & Password\n\n  Chọn [1/2] (mặc định 1): ";
}

// Unlike the choice prompt, this one ends with a newline: a secret is read without echo, so the
// command has to end the line itself.
std::string tokenPrompt() {
  return "\n  Lấy token tại: " + std::string(settings::kDashboardURL) +
         "/profile → API Tokens\n\n  Nhập API Token: \n";
}

// Both prompts stand on one line here because the newline the user types after the address is not
// captured. The one after the password is printed by the command, as with the token.
const std::string kEmailPrompts = "\n  Email:   Password: \n";

json user(const std::string& name, const std::string& email) { return {{"name", name}, {"email", email}}; }

class AuthCommandTest : public ::testing::Test {
 protected:
  // Creates HOME but no .kest in it, so a test starts as a user without a config unless it calls
  // writeConfig. reset() comes last because it hands home to the new world.
  void SetUp() override {
    root = scratch.path();
    home = root + "/home";
    fs::create_directories(home);
    reset();
  }

  // A fresh process: new terminal, transport and flag values; HOME and the files stay.
  void reset() {
    // Replacing the world also drops the environment variables a test has set, and the new session
    // drops its flags. Both must therefore be set after reset(), not before. A stored config
    // survives, so loops that need a user without one remove .kest themselves.
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = home;
    http = std::make_shared<testing::FakeTransport>();
    world->ctx.http = http;
    session = Session{};
  }

  std::string configPath() const { return home + "/.kest/config.json"; }
  void writeConfig(const std::string& text) {
    // Needed each time, since SetUp leaves .kest out and some tests delete it between cases.
    fs::create_directories(home + "/.kest");
    std::ofstream(configPath()) << text;
  }
  // The file's content; nothing when it does not exist.
  std::optional<std::string> readConfig() const {
    // Read as binary so that the comparison is on exact bytes. A file that exists but is empty
    // comes back as an empty string, distinct from nothing.
    std::ifstream in(configPath(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // input is everything the user will type, one line per question; when it runs out, the command
  // meets the end of input. Lines left unread do no harm, and several tests supply them as bait
  // for a dialogue that must not start.
  testing::RunOutcome login(const std::string& input = "", const Words& words = {}) {
    world->term.input = input;
    return testing::runCommand(world->ctx, session, "login", words);
  }
  std::string out() const { return world->out(); }
  std::string authorization(size_t i = 0) const {
    // at() throws when there was no such request, so the test fails cleanly instead of reading
    // past the end. A request without the header gives an empty string.
    for (const auto& [name, value] : http->requests.at(i).headers) {
      if (name == "Authorization") return value;
    }
    return "";
  }
  bool hasAuthorization(size_t i = 0) const {
    for (const auto& header : http->requests.at(i).headers) {
      if (header.first == "Authorization") return true;
    }
    return false;
  }

  testing::TempDir scratch;
  std::string root, home;
  std::unique_ptr<testing::FakeWorld> world;
  std::shared_ptr<testing::FakeTransport> http;
  Session session;
};

// --- --token -------------------------------------------------------------------------------

TEST_F(AuthCommandTest, FlagTokenIsCheckedThenStoredWithTheAccountsEmail) {
  // The file starts with another token, address and format. After the login the first two must be
  // new, while the endpoint and the json format stay.
  writeConfig(configText(kEndpoint, "old-token", "old@x.vn", "json"));
  world->env.vars["KEST_TOKEN"] = "env-token";  // the flag wins over the environment
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  testing::setFlag(session, "login", "token", "tok-flag-123");
  // These lines would carry an e-mail login through to the end if the dialogue opened. The single
  // GET and the zero secrets read below show that it did not.
  login("2\nsomeone@x.vn\npw\n");

  EXPECT_EQ(out(), "✓ Đăng nhập thành công bằng API Token!\n  Xin chào An (an@x.vn)\n" + kDeployHint);
  ASSERT_EQ(http->calls(), std::vector<std::string>{"GET /api/user"});
  EXPECT_EQ(http->requests[0].url, kEndpoint + "/user");
  EXPECT_EQ(authorization(), "Bearer tok-flag-123");
  // The stored address is the one in the account's reply, as the flag gives none.
  EXPECT_EQ(readConfig(), configText(kEndpoint, "tok-flag-123", "an@x.vn", "json"));
  EXPECT_EQ(world->term.secretsRead, 0);

  // An endpoint from the environment is used for the check, not stored.
  reset();
  // The file from the first half is still in place. The request goes to the environment's
  // endpoint, yet the file must keep its own; storing the override would make a temporary setting
  // permanent.
  world->env.vars["KEST_API_ENDPOINT"] = "http://env.test/api";
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  testing::setFlag(session, "login", "token", "tok-flag-456");
  login();
  EXPECT_EQ(http->requests.at(0).url, "http://env.test/api/user");
  EXPECT_EQ(readConfig(), configText(kEndpoint, "tok-flag-456", "an@x.vn", "json"));
}

TEST_F(AuthCommandTest, RefusedFlagTokenLeavesTheFileAsItWas) {
  struct Case {
    std::function<void(testing::FakeTransport&)> script;
    std::string line;
  };
  // One refusal by the service and one failure to reach it. Both get the same prefix, with the
  // cause after it, and neither may touch the stored login.
  const std::vector<Case> cases = {
      {[](auto& t) { t.reply("GET", "/api/user", 401, R"({"message":"Unauthenticated."})"); },
       "✕ Token không hợp lệ: " + kUnauthorized + "\n"},
      {[](auto& t) { t.fail("GET", "/api/user", "Could not connect to server"); },
       "✕ Token không hợp lệ: request failed: Could not connect to server\n"},
  };
  const std::string before = configText(kEndpoint, "kept", "kept@x.vn", "table");
  for (const Case& c : cases) {
    reset();
    // Written again for every case, so a case that damaged the file could not make the next one
    // fail.
    writeConfig(before);
    c.script(*http);
    testing::setFlag(session, "login", "token", "tok-bad-999");
    login("1\nother\n");
    EXPECT_EQ(out(), c.line);
    // The check must use the new token and not the stored one, which might be valid and hide the
    // refusal.
    EXPECT_EQ(authorization(), "Bearer tok-bad-999");
    EXPECT_EQ(readConfig(), before);
    EXPECT_EQ(world->term.secretsRead, 0) << "no dialogue after a refused flag";
  }
}

TEST_F(AuthCommandTest, ColouredFlagLines) {
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  world->ctx.color = true;
  testing::setFlag(session, "login", "token", "tok");
  login();
  // The green covers the first line including its newline; the greeting and the hint after it are
  // plain.
  EXPECT_EQ(out(),
            "\x1b[32m✓ Đăng nhập thành công bằng API Token!\n\x1b[0m  Xin chào An (an@x.vn)\n" + kDeployHint);
}

// --- KEST_TOKEN ------------------------------------------------------------------------------

// The environment's token is checked and used, but it stays in the environment: the file is
// never given it.
TEST_F(AuthCommandTest, KestTokenIsCheckedButNotStored) {
  world->env.vars["KEST_TOKEN"] = "tok-env-456";
  world->env.vars["KEST_API_ENDPOINT"] = "http://env.test/api";  // applies without a file too
  http->replyData("GET", "/api/user", user("Bình", "binh@x.vn"));
  // An empty flag falls through to KEST_TOKEN. Were it taken as given, the check would run with an
  // empty token.
  testing::setFlag(session, "login", "token", "");  // an empty flag is no flag
  login("2\n");

  // This greeting has no deploy hint, unlike a login by flag or dialogue.
  EXPECT_EQ(out(), "✓ Đăng nhập thành công từ KEST_TOKEN!\n  Xin chào Bình (binh@x.vn)\n");
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0].url, "http://env.test/api/user");
  EXPECT_EQ(authorization(), "Bearer tok-env-456");
  // A file is still created, but with default values: no token, no address, and the default
  // endpoint rather than the one from the environment.
  EXPECT_EQ(readConfig(), configText(std::string(settings::kDefaultAPIEndpoint), "", "", "table"));
  // The word struct is required, because the function of the same name hides the type.
  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others, since
  // this file is where tokens are kept.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With a file: its own token and e-mail stay, and so does its endpoint.
  reset();
  writeConfig(configText(kEndpoint, "file-token", "file@x.vn", "json"));
  world->env.vars["KEST_TOKEN"] = "tok-env-456";
  world->env.vars["KEST_API_ENDPOINT"] = "http://env.test/api";
  http->replyData("GET", "/api/user", user("Bình", "binh@x.vn"));
  login();
  EXPECT_EQ(out(), "✓ Đăng nhập thành công từ KEST_TOKEN!\n  Xin chào Bình (binh@x.vn)\n");
  EXPECT_EQ(http->requests.at(0).url, "http://env.test/api/user");
  EXPECT_EQ(readConfig(), configText(kEndpoint, "file-token", "file@x.vn", "json"));
}

TEST_F(AuthCommandTest, RefusedKestTokenOffersNoDialogue) {
  world->env.vars["KEST_TOKEN"] = "tok-env-bad";
  http->reply("GET", "/api/user", 401, "{}");
  // The typed lines would choose the e-mail login. A refused variable must end the command
  // instead, because it would go on overriding whatever the dialogue stored.
  login("2\nme@x.vn\npw\n");
  EXPECT_EQ(out(), "✕ KEST_TOKEN không hợp lệ: " + kUnauthorized + "\n");
  EXPECT_EQ(http->calls(), std::vector<std::string>{"GET /api/user"});
  EXPECT_EQ(world->term.secretsRead, 0);
  // No file existed before, and a failed login must not create one with defaults.
  EXPECT_FALSE(readConfig().has_value());
}

// --- the dialogue ----------------------------------------------------------------------------

TEST_F(AuthCommandTest, TheAnswerChoosesTokenOrEmail) {
  struct Case {
    std::string answer;
    bool token;
  };
  // The answer is trimmed at both ends and then compared: empty or "1" means token, and anything
  // else means e-mail. So " 1 " and a trailing carriage return still count as "1", but "1 1" does
  // not, as the inner blank stays.
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"1", true},
                                         {" 1 ", true},
                                         {"\t1\r", true},
                                         {"2", false},
                                         {"x", false},
                                         {"11", false},
                                         {"1 1", false}}) {
    reset();
    // A case stores its token on success, and reset() keeps files, so without this the next case
    // would start logged in.
    fs::remove_all(home + "/.kest");
    // Both routes have an answer in every case. A wrong choice therefore completes and shows up as
    // the wrong call, not as a failed request.
    http->replyData("GET", "/api/user", user("An", "an@x.vn"));
    http->replyData("POST", "/api/login", {{"token", "tok-issued"}, {"user", user("An", "an@x.vn")}});
    // A word after login (a token typed without the flag) changes nothing.
    login(c.answer + "\nan@x.vn\npw\n", {"tok-positional"});
    const std::string expected = c.token ? menu() + tokenPrompt() : menu() + kEmailPrompts;
    // Just the opening is compared, because what follows differs between the two routes.
    EXPECT_TRUE(out().starts_with(expected)) << "answer '" << c.answer << "':\n" << out();
    ASSERT_EQ(http->requests.size(), 1u) << c.answer;
    EXPECT_EQ(http->calls()[0], c.token ? "GET /api/user" : "POST /api/login") << c.answer;
    if (c.token) {
      EXPECT_EQ(authorization(), "Bearer an@x.vn") << "the next line is the pasted token";
    }
  }
}

TEST_F(AuthCommandTest, PastedTokenIsTrimmedCheckedAndStored) {
  writeConfig(configText(kEndpoint, "", "", "table"));
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  // The blanks and the tab around the token must be gone both from the header and from the file; a
  // copied token often brings some along.
  login("1\n  tok-pasted-777 \t\n");
  EXPECT_EQ(out(),
            menu() + tokenPrompt() + "\n  ✓ Đăng nhập thành công!\n  Xin chào An (an@x.vn)\n" + kDeployHint);
  // One secret read shows that the token was asked for without echo, like a password.
  EXPECT_EQ(world->term.secretsRead, 1);
  EXPECT_EQ(authorization(), "Bearer tok-pasted-777");
  EXPECT_EQ(readConfig(), configText(kEndpoint, "tok-pasted-777", "an@x.vn", "table"));
}

// A blank line is an empty token (a failure); the end of input at either prompt is an answer
// that never came (declined), and the line says what a script uses instead.
TEST_F(AuthCommandTest, AnEmptyPastedTokenMakesNoCall) {
  const std::string emptyLine = "  Nhập API Token: \n\x1b[31m  ✕ Token không được để trống\n\x1b[0m";
  const std::string noInput =
      "  Nhập API Token: \n\x1b[33m  ⚠ Không có dữ liệu nhập. Dùng: kest-container login --token TOKEN (hoặc "
      "biến KEST_TOKEN)\n\x1b[0m";
  // In the second case the empty line picks the default and the input ends at the token prompt. In
  // the third it ends at the choice already; that too counts as the default, so the token prompt
  // is still printed before the warning.
  const std::tuple<std::string, std::string, Outcome> cases[] = {
      {"1\n   \n", emptyLine, Outcome::Failed},
      {"\n", noInput, Outcome::Declined},
      {"", noInput, Outcome::Declined},
  };
  for (const auto& [input, ending, outcome] : cases) {
    reset();
    world->ctx.color = true;
    EXPECT_EQ(login(input), outcome);
    EXPECT_TRUE(out().ends_with(ending)) << out();
    EXPECT_TRUE(
        out().starts_with("\n\x1b[1m  Chọn cách đăng nhập:\n\x1b[0m\n    \x1b[33m[1]\x1b[0m  API Token"))
        << out();
    // The menu numbers carry their own yellow, apart from the bold heading.
    EXPECT_NE(out().find("    \x1b[33m[2]\x1b[0m  Email & Password\n"), std::string::npos);
    EXPECT_TRUE(http->requests.empty());
    EXPECT_FALSE(readConfig().has_value());
  }
}

TEST_F(AuthCommandTest, RefusedPastedTokenIsReportedAndNotStored) {
  const std::string before = configText(kEndpoint, "kept", "kept@x.vn", "table");
  writeConfig(before);
  http->reply("GET", "/api/user", 401, "{}");
  // The empty first line takes the default, so the second line is read as the token.
  login("\ntok-pasted-bad\n");
  EXPECT_EQ(out(), menu() + tokenPrompt() + "  ✕ Token không hợp lệ: " + kUnauthorized + "\n");
  // A refused token must not be echoed in the error, where it could end up in a terminal log.
  EXPECT_EQ(out().find("tok-pasted-bad"), std::string::npos);
  EXPECT_EQ(readConfig(), before);
}

TEST_F(AuthCommandTest, EmailLoginStoresTheTypedAddressAndGreetsWithTheReply) {
  writeConfig(configText(kEndpoint, "stored-token", "old@x.vn", "json"));
  http->replyData("POST", "/api/login", {{"token", "tok-issued-1"}, {"user", user("Mai", "mai@x.vn")}});
  // The password keeps its blanks and the "\r" of a CRLF line end: it is used as read.
  login("2\n  Mai@X.VN \n p@ss word \r\n");

  // After an e-mail login a blank line separates the greeting from the hint; after a pasted token
  // there is none.
  EXPECT_EQ(out(), menu() + kEmailPrompts + "\n  ✓ Đăng nhập thành công!\n  Xin chào Mai (mai@x.vn)\n\n" +
                       kDeployHint);
  ASSERT_EQ(http->calls(), std::vector<std::string>{"POST /api/login"});
  EXPECT_EQ(http->requests[0].body, R"({"email":"Mai@X.VN","password":" p@ss word \r"})");
  EXPECT_EQ(authorization(), "Bearer stored-token");  // the client is made from the record as loaded
  EXPECT_EQ(world->term.secretsRead, 1);
  // The file gets the address as typed, while the greeting above shows the spelling from the
  // reply.
  EXPECT_EQ(readConfig(), configText(kEndpoint, "tok-issued-1", "Mai@X.VN", "json"));
}

TEST_F(AuthCommandTest, APasswordIsNeverAskedForPlainHttpToAnotherMachine) {
  // Plain http elsewhere: refused before the questions, nothing sent. Loopback is this machine.
  writeConfig(configText("http://kest.example/api", "", "", "table"));
  // The choice is still asked, since a token login would be possible. The refusal comes once
  // e-mail is chosen and before the address prompt, so the user never types a password that could
  // not be sent.
  EXPECT_EQ(login("2\nmai@x.vn\nsecret\n"), Outcome::Failed);
  EXPECT_EQ(out(), menu() +
                       "  ✕ Đăng nhập thất bại: refusing to send the password over plain http to "
                       "http://kest.example/api/login\n");
  EXPECT_TRUE(http->requests.empty());
  EXPECT_EQ(world->term.secretsRead, 0);

  reset();
  // Also plain http, but to loopback, where the traffic does not leave the machine. The same
  // answers must now go through.
  writeConfig(configText("http://127.0.0.1:9/api", "", "", "table"));
  http->replyData("POST", "/api/login", {{"token", "tok"}, {"user", user("Mai", "mai@x.vn")}});
  EXPECT_EQ(login("2\nmai@x.vn\nsecret\n"), Outcome::Ok);
  EXPECT_EQ(http->calls(), std::vector<std::string>{"POST /api/login"});
}

TEST_F(AuthCommandTest, EmailLoginAtTheEndOfInputSendsNothing) {
  const std::string noInput =
      "  ⚠ Không có dữ liệu nhập. Dùng: kest-container login --token TOKEN (hoặc biến KEST_TOKEN)\n";
  // The input ends at the address. That prompt's line is still open, so the warning follows it
  // directly on the same line.
  EXPECT_EQ(login("2\n"), Outcome::Declined);
  EXPECT_EQ(out(), menu() + "\n  Email: " + noInput);
  reset();
  // Here the address was given and the input ends at the password. That prompt has already ended
  // its line, so the warning starts on a new one.
  EXPECT_EQ(login("2\nmai@x.vn\n"), Outcome::Declined);
  EXPECT_EQ(out(), menu() + kEmailPrompts + noInput);
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(AuthCommandTest, EmailLoginWithoutATokenInTheReplyChangesNothing) {
  // Well-formed replies with no token or an empty one are read as a refused login and blame the
  // credentials, although the status is 200.
  const std::vector<std::pair<long, std::string>> replies = {
      {200, R"({"status":"success","data":{"user":{"name":"Mai","email":"mai@x.vn"}}})"},
      {200, R"({"status":"success","data":{"token":""}})"},
  };
  const std::string before = configText(kEndpoint, "kept", "kept@x.vn", "table");
  for (const auto& [status, body] : replies) {
    reset();
    writeConfig(before);
    http->reply("POST", "/api/login", status, body);
    login("2\nmai@x.vn\nsecret\n");
    EXPECT_EQ(out(), menu() + kEmailPrompts + "  ✕ Sai email hoặc mật khẩu\n") << body;
    EXPECT_EQ(readConfig(), before) << body;
  }

  // A reply that cannot be read says so, rather than blaming the password.
  const std::vector<std::pair<long, std::string>> unreadable = {
      {200, R"({"status":"success","data":"tok-as-text"})"},
      {200, "not json at all"},
      {204, ""},
      // A token or user sent in another form is no token and no user.
      {200, R"({"status":"success","data":{"token":42}})"},
      {200, R"({"status":"success","data":{"token":"t","user":["Mai"]}})"},
      {200, R"({"status":"success","data":{"token":"t","user":{"name":{"first":"Mai"}}}})"},
  };
  for (const auto& [status, body] : unreadable) {
    reset();
    writeConfig(before);
    http->reply("POST", "/api/login", status, body);
    login("2\nmai@x.vn\nsecret\n");
    // Just the prefix is pinned, because the detail after it depends on which part was malformed.
    EXPECT_TRUE(out().starts_with(menu() + kEmailPrompts + "  ✕ Đăng nhập thất bại: invalid response: "))
        << out();
    EXPECT_EQ(readConfig(), before) << body;
  }
}

TEST_F(AuthCommandTest, FailedEmailLoginIsReported) {
  http->reply("POST", "/api/login", 422, R"({"message":"The email field must be a valid email address."})");
  login("2\nnot-an-email\nsecret-pw\n");
  // A 422 shows the service's own message behind "validation error:", unlike a 401, whose body is
  // replaced.
  EXPECT_EQ(out(),
            menu() + kEmailPrompts +
                "  ✕ Đăng nhập thất bại: validation error: The email field must be a valid email address.\n");
  EXPECT_EQ(out().find("secret-pw"), std::string::npos);
  EXPECT_FALSE(readConfig().has_value());
}

// --- the configuration cannot be read or written ---------------------------------------------

TEST_F(AuthCommandTest, AnUnusableConfigurationStopsWhoamiWithTheFilesName) {
  // The first text is cut-off JSON. The second is valid JSON, 13 bytes followed by 1048576 blanks,
  // so it is refused for its size alone.
  for (const std::string& text :
       {std::string("{\"token\": "), R"({"token":"t"})" + std::string(1 << 20, ' ')}) {
    reset();
    writeConfig(text);
    // A token in the environment would be enough for whoami, but the config is read first and its
    // failure ends the command before any call.
    world->env.vars["KEST_TOKEN"] = "tok-env";
    testing::runCommand(world->ctx, session, "whoami", {});
    EXPECT_TRUE(out().starts_with("✕ invalid config: " + configPath() + ": ") ||
                out() == "✕ read " + configPath() + ": file larger than 1 MiB\n")
        << out();
    EXPECT_EQ(out().find('\n'), out().size() - 1) << "one line only";
    EXPECT_TRUE(http->requests.empty());
    EXPECT_EQ(readConfig(), text);
  }

  // HOME is a regular file: the configuration path cannot be opened.
  reset();
  // Unlike a corrupt file, this is not something login can replace: the path itself cannot be
  // opened, so login stops before it checks the token.
  std::ofstream(root + "/plain-file") << "x";
  world->env.vars["HOME"] = root + "/plain-file";
  testing::setFlag(session, "login", "token", "tok-flag");
  login();
  EXPECT_EQ(out(), "✕ open " + root + "/plain-file/.kest/config.json: Not a directory\n");
  EXPECT_TRUE(http->requests.empty());
}

// A corrupt file must not lock the user out: login and logout replace it, keeping the old one
// as config.json.bak and saying so in one yellow line. A login that fails changes nothing.
TEST_F(AuthCommandTest, LoginAndLogoutReplaceAnUnusableConfigurationKeepingABackup) {
  const std::string corrupt = "{\"token\": ";
  // In the dialogue this same line appears indented by two spaces, which the last case below adds
  // in front.
  const std::string kept = "⚠ File cấu hình hỏng đã được thay mới, bản cũ giữ tại " + configPath() + ".bak\n";
  struct Case {
    std::string name;
    std::function<void()> run;
    std::string out;
    std::string file;
  };
  const std::string defaults = std::string(settings::kDefaultAPIEndpoint);
  // The run functions capture by reference and reach world and session through the fixture, so
  // they act on the ones reset() has just made and not on those present when the table was built.
  const std::vector<Case> cases = {
      {"logout", [&] { testing::runCommand(world->ctx, session, "logout", {}); }, kept + "✓ Đã đăng xuất\n",
       configText(defaults, "", "", "table")},
      {"login --token",
       [&] {
         testing::setFlag(session, "login", "token", "tok-flag");
         login();
       },
       kept + "✓ Đăng nhập thành công bằng API Token!\n  Xin chào An (an@x.vn)\n" + kDeployHint,
       configText(defaults, "tok-flag", "an@x.vn", "table")},
      {"login dialogue", [&] { login("1\ntok-pasted\n"); },
       menu() + tokenPrompt() + "  " + kept + "\n  ✓ Đăng nhập thành công!\n  Xin chào An (an@x.vn)\n" +
           kDeployHint,
       configText(defaults, "tok-pasted", "an@x.vn", "table")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // Removes the backup of the previous case as well; otherwise the check for config.json.bak
    // could pass on a leftover.
    fs::remove_all(home + "/.kest");
    writeConfig(corrupt);
    http->replyData("GET", "/api/user", user("An", "an@x.vn"));
    c.run();
    EXPECT_EQ(out(), c.out);
    EXPECT_EQ(readConfig(), c.file);
    // The backup must hold the old bytes unchanged, so the user can still rescue something from
    // it.
    EXPECT_EQ(testing::readFile(configPath() + ".bak"), corrupt);
  }

  reset();
  fs::remove_all(home + "/.kest");
  writeConfig(corrupt);
  http->reply("GET", "/api/user", 401, "{}");
  testing::setFlag(session, "login", "token", "tok-bad");
  login();
  EXPECT_EQ(out(), "✕ Token không hợp lệ: " + kUnauthorized + "\n");
  EXPECT_EQ(readConfig(), corrupt);
  // The backup is made when the new file is saved, not when the damage is noticed. A refused token
  // never gets that far, so neither file may change.
  EXPECT_FALSE(fs::exists(configPath() + ".bak"));
}

TEST_F(AuthCommandTest, AFailedSaveIsReportedInsteadOfSuccess) {
  // ~/.kest is a dangling symbolic link: nothing to read, and the directory cannot be made.
  fs::create_symlink(root + "/nowhere", home + "/.kest");
  // Reading through the dangling link looks like having no config, so the command goes ahead.
  // Creating the directory then fails with "File exists", because the link itself occupies the
  // name.
  const std::string mkdirError = "mkdir " + home + "/.kest: File exists";

  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  testing::setFlag(session, "login", "token", "tok-flag");
  login();
  // The service accepted the token, but with nothing stored no success line may appear. The same
  // holds for the other ways to log in and for logout below.
  EXPECT_EQ(out(), "✕ " + mkdirError + "\n");

  reset();
  world->env.vars["KEST_TOKEN"] = "tok-env";
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  login();
  EXPECT_EQ(out(), "✕ " + mkdirError + "\n");

  reset();
  http->replyData("GET", "/api/user", user("An", "an@x.vn"));
  login("1\ntok-pasted\n");
  EXPECT_EQ(out(), menu() + tokenPrompt() + "  ✕ " + mkdirError + "\n");

  reset();
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "logout", {});
  EXPECT_EQ(out(), "\x1b[31m✕ " + mkdirError + "\n\x1b[0m");
  // The save must not follow the link and create its target.
  EXPECT_FALSE(fs::exists(root + "/nowhere"));
}

// A file size limit makes writing the new file fail; the old one must survive whole.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so an instance should live just as long as the command
  // under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Done before the limit is lowered, so there is no moment when a write could raise the signal
    // with its default action. With the signal ignored, write returns EFBIG and the command can
    // report it.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // else the write kills the process
    rlimit limit = saved_;
    // The soft limit alone is lowered. The hard one stays as it was, since an ordinary process
    // could not raise it again in the destructor.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The reverse order of the constructor: the limit is lifted first, while the signal is still
  // ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST_F(AuthCommandTest, AFailedWriteKeepsTheOldFile) {
  const std::string before = configText(kEndpoint, "kept", "kept@x.vn", "table");
  writeConfig(before);
  http->replyData("POST", "/api/login", {{"token", "tok-issued"}, {"user", user("Mai", "mai@x.vn")}});
  world->term.input = "2\nmai@x.vn\npw\n";
  {
    // 16 bytes are fewer than the config needs, so writing it must fail partway. The block ends
    // before the checks, so the test's own output and files are not limited.
    FileSizeLimit limit(16);
    testing::runCommand(world->ctx, session, "login", {});
  }
  // The path between this prefix and the system's reason is left unchecked, so the name of the
  // file being written is not pinned.
  const std::string prefix = menu() + kEmailPrompts + "  ✕ write ";
  EXPECT_TRUE(out().starts_with(prefix)) << out();
  EXPECT_TRUE(out().ends_with(": File too large\n")) << out();
  EXPECT_EQ(out().find("thành công"), std::string::npos);
  EXPECT_EQ(out().find("tok-issued"), std::string::npos);
  // Writing over the old file directly would have truncated it before the failure and lost the
  // stored login.
  EXPECT_EQ(readConfig(), before);
}

// --- logout ----------------------------------------------------------------------------------

TEST_F(AuthCommandTest, LogoutWithoutAFileWritesTheDefaults) {
  testing::runCommand(world->ctx, session, "logout", {});
  EXPECT_EQ(out(), "✓ Đã đăng xuất\n");
  // Logging out without a config is no error: it leaves a file with the default endpoint, no token
  // and no address.
  EXPECT_EQ(readConfig(), configText(std::string(settings::kDefaultAPIEndpoint), "", "", "table"));
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(AuthCommandTest, LogoutKeepsEndpointAndFormat) {
  // The endpoint's key is in capitals on purpose. It must be recognised all the same and come back
  // in lower case on saving, with its value kept.
  writeConfig(
      R"({"API_ENDPOINT":"http://own.test/api","token":"tok","email":"a@x.vn","output_format":"json"})");
  world->env.vars["KEST_TOKEN"] = "tok-env";  // replaces the token in memory, then cleared too
  world->env.vars["KEST_API_ENDPOINT"] = "http://env.test/api";  // never stored
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "logout", {});
  EXPECT_EQ(out(), "\x1b[32m✓ Đã đăng xuất\n\x1b[0m");
  // The endpoint is the file's own, not the environment's, and the json format survives; just the
  // token and the address are emptied.
  EXPECT_EQ(readConfig(), configText("http://own.test/api", "", "", "json"));
  EXPECT_TRUE(http->requests.empty());
}

// --- whoami ----------------------------------------------------------------------------------

TEST_F(AuthCommandTest, WhoamiWithoutATokenSaysSoInYellow) {
  writeConfig(configText(kEndpoint, "", "", "table"));
  world->ctx.color = true;
  testing::runCommand(world->ctx, session, "whoami", {});
  // With no token there is nothing to ask the service, so the hint is printed without a call.
  EXPECT_EQ(out(), "\x1b[33mChưa đăng nhập. Chạy: kest-container login\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(AuthCommandTest, WhoamiShowsTheAccountAndBalance) {
  struct Case {
    json data;
    std::string expected;
  };
  // The balance is shown as a whole number with dots between thousands, so 1234567.5 becomes
  // 1.234.568. A missing account counts as zero and null data as an account without fields, but a
  // value of the wrong type is an error, so that a false zero is never shown.
  const std::vector<Case> cases = {
      {{{"name", "An"}, {"email", "an@x.vn"}, {"account", {{"balance", 0}}}},
       "👤 An (an@x.vn)\n💰 Số dư: 0đ\n"},
      {{{"name", "An"}, {"email", "an@x.vn"}, {"account", {{"balance", 1234567.5}}}},
       "👤 An (an@x.vn)\n💰 Số dư: 1.234.568đ\n"},
      // A balance sent as text is no balance of zero.
      {{{"name", "An"}, {"account", {{"balance", "50000"}}}},
       "✕ Lỗi: invalid response: balance is a string, expected a number\n"},
      {{{"name", "An"}}, "👤 An ()\n💰 Số dư: 0đ\n"},
      // A list is no account: an error, not an empty name and address.
      {json::array(), "✕ Lỗi: invalid response: expected an object as data, found a list\n"},
      {nullptr, "👤  ()\n💰 Số dư: 0đ\n"},
  };
  for (const Case& c : cases) {
    reset();
    writeConfig(configText(kEndpoint, "tok-who", "", "table"));
    http->replyData("GET", "/api/user", c.data);
    testing::runCommand(world->ctx, session, "whoami", {});
    EXPECT_EQ(out(), c.expected) << c.data.dump();
    // Checked in the error cases too: the reply was at fault there, and the request had still
    // carried the stored token.
    EXPECT_EQ(authorization(), "Bearer tok-who");
  }
}

TEST_F(AuthCommandTest, WhoamiFailure) {
  writeConfig(configText(kEndpoint, "tok-who", "", "table"));
  // The body is not JSON, so it is shown as it came, behind the status.
  http->reply("GET", "/api/user", 500, "boom");
  EXPECT_EQ(testing::runCommand(world->ctx, session, "whoami", {}), Outcome::Failed);
  EXPECT_EQ(out(), "✕ Lỗi: server error (500): boom\n");
}

TEST_F(AuthCommandTest, WhoamiStatuses) {
  const struct {
    std::string token;
    std::function<void(testing::FakeTransport&)> script;
    Outcome outcome;
  } cases[] = {
      {"tok", [](auto& t) { t.replyData("GET", "/api/user", user("An", "an@x.vn")); }, Outcome::Ok},
      {"", [](auto&) {}, Outcome::NotLoggedIn},
      {"tok", [](auto& t) { t.reply("GET", "/api/user", 401, "{}"); }, Outcome::NotLoggedIn},
      {"tok", [](auto& t) { t.fail("GET", "/api/user", "refused"); }, Outcome::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    reset();
    writeConfig(configText(kEndpoint, c.token, "", "table"));
    c.script(*http);
    EXPECT_EQ(testing::runCommand(world->ctx, session, "whoami", {}), c.outcome) << out();
  }
}

// --output json: the account as the service sent it, for whoami and for a login with a token.
TEST_F(AuthCommandTest, JsonGivesTheAccountAsSent) {
  // The name carries a terminal colour code. The document must keep it as data, yet in escaped
  // form, so that printing the JSON cannot change the terminal.
  const json account = {{"name", "An\x1b[31m"}, {"email", "an@x.vn"}, {"account", {{"balance", 5}}}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"whoami", "-o", "json"}, {"login", "--token", "tok-new", "-o", "json"}}) {
    SCOPED_TRACE(args[0]);
    reset();
    writeConfig(configText(kEndpoint, "tok", "", "table"));
    http->replyData("GET", "/api/user", account);
    // Colour is on to show that it has no effect on a document.
    world->ctx.color = true;
    EXPECT_EQ(execute(world->ctx, session, args), 0) << world->term.stderrText;
    // The whole of standard output must parse, so a greeting or success line printed beside the
    // document would fail here.
    ASSERT_TRUE(json::accept(out())) << out() << "|" << world->term.stderrText;
    EXPECT_EQ(json::parse(out()), account);
    EXPECT_EQ(out().find('\x1b'), std::string::npos);  // escaped in the document
  }
  // The login stored the token as it does without a document.
  EXPECT_NE(readConfig().value_or("").find("tok-new"), std::string::npos);
}

}  // namespace
}  // namespace kest
