// Ctrl-C in the interactive shell stops the exchange under way (ErrorKind::Interrupted): the
// command ends without a failure line, whichever command it is and wherever its call was. And
// push tells an app that is gone apart from a call that failed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/update.h"
#include "core/session.h"
#include "core/version.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "minisign_signer.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

using nlohmann::json;

const std::string kApps = "/api/container-apps";
const std::string kRelease = "kest-container-" + std::string(kBuildOS) + "-" + std::string(kBuildArch);

// A transport that notes how much had been printed when it answered an exchange as stopped.
class StoppingTransport : public testing::FakeTransport {
 public:
  explicit StoppingTransport(const testing::FakeTerminal& term) : term_(term) {}
  Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override {
    auto result = FakeTransport::exchange(request, receiver);
    if (!result && result.error().kind == ErrorKind::Interrupted)
      printedAtStop = term_.stdoutText.size() + term_.stderrText.size();
    return result;
  }
  std::optional<std::size_t> printedAtStop;

 private:
  const testing::FakeTerminal& term_;
};

// A signed-in user in a project directory, docker answering every command, the service
// behind a StoppingTransport.
struct Stage {
  Stage() {
    world.env.vars["HOME"] = scratch.file("home");
    world.ctx.cwd = scratch.file("project");
    scratch.write("project/.keep", "");
    testing::writeLoggedInConfig(scratch.file("home"));
    world.ctx.http = http;
    world.procs.handler = [](const ProcessSpec& spec) {
      return testing::exited(0, spec.argv.size() > 1 && spec.argv[1] == "version" ? "27.0.1\n" : "");
    };
  }
  void write(const std::string& name, const std::string& content) {
    scratch.write("project/" + name, content);
  }
  void stop(const std::string& method, const std::string& target) {
    http->fail(method, target, "interrupted", ErrorKind::Interrupted);
  }
  Outcome run(std::string_view path, const std::vector<std::string>& words = {}) {
    return testing::runCommand(world.ctx, session, path, words);
  }
  // The update against a download site on the transport, installing over a file of its own.
  Outcome update() {
    world.env.vars["KEST_DOWNLOAD_BASE_URL"] = "http://dl.test";
    world.env.vars["TMPDIR"] = scratch.file("");
    SelfUpdateOptions options;
    options.currentVersion = "1.2.1";
    const std::string installed = scratch.write("bin/kest-container", "old");
    options.executablePath = [installed]() -> Result<std::string> { return installed; };
    options.packageOwner = [](Context&, const std::string&) -> std::optional<std::string> {
      return std::nullopt;
    };
    return runSelfUpdate(world.ctx, options);
  }

  testing::TempDir scratch;
  testing::FakeWorld world;
  std::shared_ptr<StoppingTransport> http = std::make_shared<StoppingTransport>(world.term);
  Session session;
};

const json kApp = {{"id", "a1"}, {"name", "shop"}, {"slug", "shop"}, {"state", "running"}};
const json kPlans = json::array({{{"id", "p1"},
                                  {"slug", "app-05x"},
                                  {"name", "Mini"},
                                  {"cpu", 500},
                                  {"memory", 512},
                                  {"price_hourly", 100}}});

TEST(InterruptedCall, EndsTheCommandWithoutAFailureLine) {
  const struct {
    const char* name;
    std::function<Outcome(Stage&)> run;  // scripts the service, stops one exchange and runs
    std::string after;                   // what may be printed after the stop
    Outcome outcome = Outcome::Failed;
  } cases[] = {
      {"whoami",
       [](Stage& s) {
         s.stop("GET", "/api/user");
         return s.run("whoami");
       }},
      {"topup",
       [](Stage& s) {
         s.http->replyData("GET", "/api/user", {{"name", "An"}});
         s.stop("POST", "/api/payments/sepay/create");
         return s.run("topup", {"200000"});
       }},
      {"login --token",
       [](Stage& s) {
         s.stop("GET", "/api/user");
         testing::setFlag(s.session, "login", "token", "t0k");
         return s.run("login");
       }},
      {"login from KEST_TOKEN",
       [](Stage& s) {
         s.stop("GET", "/api/user");
         s.world.env.vars["KEST_TOKEN"] = "t0k";
         return s.run("login");
       }},
      {"login, pasted token",
       [](Stage& s) {
         s.stop("GET", "/api/user");
         s.world.term.input = "1\nt0k\n";
         return s.run("login");
       }},
      {"login, e-mail and password",
       [](Stage& s) {
         s.scratch.write("home/.kest/config.json", R"({"api_endpoint":"https://kest.test/api"})");
         s.stop("POST", "/api/login");
         s.world.term.input = "2\nan@x.vn\npw\n";
         return s.run("login");
       }},
      {"analyze",
       [](Stage& s) {
         s.write("package.json", R"({"name":"web"})");
         s.stop("POST", kApps + "/ai-analyze");
         return s.run("analyze");
       }},
      {"deploy, the AI's Dockerfile",
       [](Stage& s) {
         s.write("README.md", "# web\n");
         s.stop("POST", kApps + "/ai-analyze");
         return s.run("deploy");
       }},
      {"deploy, the plans",
       [](Stage& s) {
         s.stop("GET", "/api/container-app-plans");
         testing::setFlag(s.session, "deploy", "image", "nginx");
         return s.run("deploy");
       }},
      {"push, the app",
       [](Stage& s) {
         s.write(".kest.yml", "name: shop\napp_id: a1\n");
         s.stop("GET", kApps + "/a1");
         return s.run("push");
       }},
      {"push, the redeploy",
       [](Stage& s) {
         s.write(".kest.yml", "name: shop\napp_id: a1\n");
         s.write("Dockerfile", "FROM scratch\n");
         s.http->replyData("GET", kApps + "/a1", kApp);
         s.stop("POST", kApps + "/a1/deploy");
         return s.run("push");
       }},
      // The plan is changed by then: that much is said, and the command did it.
      {"upgrade, the redeploy",
       [](Stage& s) {
         s.http->replyData("GET", kApps + "?search=shop", json::array({kApp}));
         s.http->replyData("GET", kApps + "/a1", kApp);
         s.http->replyData("GET", "/api/container-app-plans", kPlans);
         s.http->replyData("GET", "/api/user", {{"balance", 1000000}});
         s.http->replyData("PUT", kApps + "/a1", json::object());
         s.stop("POST", kApps + "/a1/deploy");
         s.world.term.input = "1\n";
         return s.run("upgrade", {"shop"});
       },
       "  ✓ Đã đổi sang gói Mini\n\n", Outcome::Ok},
      {"doctor",
       [](Stage& s) {
         s.stop("GET", "/api/user");
         return s.run("doctor");
       }},
      // The chat goes on to its next question (and ends at the end of input).
      {"chat /apps",
       [](Stage& s) {
         s.stop("GET", kApps);
         s.world.term.input = "/apps\n";
         return s.run("chat");
       },
       "\n  You › ", Outcome::Ok},
      {"chat /logs",
       [](Stage& s) {
         s.http->replyData("GET", kApps, json::array({kApp}));
         s.stop("GET", kApps + "/a1/logs?lines=20");
         s.world.term.input = "/logs\n";
         return s.run("chat");
       },
       "\n  You › ", Outcome::Ok},
      {"update, the signature",
       [](Stage& s) {
         s.stop("GET", "/cli/" + kRelease + ".minisig");
         return s.update();
       }},
      {"update, the release",
       [](Stage& s) {
         const std::string comment = "timestamp:1700000000\tfile:" + kRelease + "\tversion:1.3.0\thashed";
         s.http->reply("GET", "/cli/" + kRelease + ".minisig", 200,
                       testing::minisignSign(testing::minisignTestKey(), "new", {.trustedComment = comment}));
         s.stop("GET", "/cli/" + kRelease);
         return s.update();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stage stage;
    const Outcome outcome = c.run(stage);
    std::string calls;
    for (const std::string& call : stage.http->calls()) calls += call + "; ";
    ASSERT_TRUE(stage.http->printedAtStop) << "no exchange was stopped; calls: " << calls;
    const std::string printed = stage.world.term.stdoutText + stage.world.term.stderrText;
    EXPECT_EQ(printed.substr(*stage.http->printedAtStop), c.after) << printed;
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A 404 is an app that is gone; any other failure of the call says the call failed, with the
// exit status of its kind (a refused token: not logged in).
TEST(PushFetch, OnlyANotFoundAppIsGone) {
  const struct {
    std::function<void(testing::FakeTransport&)> script;
    std::string line;
    Outcome outcome;
  } cases[] = {
      {[](auto& t) { t.reply("GET", kApps + "/a1", 404, "{}"); }, "  ✕ App không tồn tại: not found\n",
       Outcome::Failed},
      {[](auto& t) { t.reply("GET", kApps + "/a1", 500, "boom"); },
       "  ✕ Không lấy được app: server error (500): boom\n", Outcome::Failed},
      {[](auto& t) { t.fail("GET", kApps + "/a1", "Could not connect to server"); },
       "  ✕ Không lấy được app: request failed: Could not connect to server\n", Outcome::Failed},
      {[](auto& t) { t.reply("GET", kApps + "/a1", 401, "{}"); },
       "  ✕ Không lấy được app: unauthorized: token expired or invalid. Run: kest-container login\n",
       Outcome::NotLoggedIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Stage stage;
    stage.write(".kest.yml", "name: shop\napp_id: a1\n");
    c.script(*stage.http);
    EXPECT_EQ(stage.run("push"), c.outcome);
    EXPECT_EQ(stage.world.out(), "  🐳 Docker:   v27.0.1\n\n🔄 Kest Container Push\n\n" + c.line);
  }
}

}  // namespace
}  // namespace kest
