// `rollback` in-process: the app from a scripted service, its releases from a scripted
// registry, the redeploy of the chosen tag and the wait.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "core/session.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kRegistry = "127.0.0.1:5000";
const std::string kRepo = "/v2/shop";
const std::string kApp = "/api/container-apps/a1";

class RollbackCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    world.env.vars["HOME"] = root + "/home";
    world.env.vars["KEST_REGISTRY_HOST"] = kRegistry;
    world.ctx.cwd = root + "/project";
    reset();
  }
  // A fresh service and registry, and nothing printed yet.
  void reset() {
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    world.term.stdoutText.clear();
    world.term.stderrText.clear();
    // Three releases, newest first by creation time: c (newest), b, a; latest is none.
    http->reply("GET", kRepo + "/tags/list", 200, json{{"tags", {"latest", "a", "b", "c"}}}.dump());
    release("a", "2027-01-01T10:00:00Z");
    release("b", "2027-01-02T10:00:00Z");
    release("c", "2027-01-03T10:00:00Z");
  }
  void release(const std::string& tag, const std::string& created) {
    http->reply("GET", kRepo + "/manifests/" + tag, 200,
                json{{"schemaVersion", 2},
                     {"mediaType", "application/vnd.oci.image.manifest.v1+json"},
                     {"config", {{"digest", "sha256:" + tag}}}}
                    .dump());
    http->reply("GET", kRepo + "/blobs/sha256:" + tag, 200, json{{"created", created}}.dump());
  }
  // The app `shop` running `tag`, found by its name; the redeploy accepted; then running.
  void running(const std::string& tag) {
    const json app = {{"id", "a1"},       {"name", "shop"},
                      {"slug", "shop"},   {"image", kRegistry + "/shop"},
                      {"image_tag", tag}, {"state", "running"}};
    http->replyData("GET", "/api/container-apps?search=shop", json::array({app}));
    http->replyData("POST", kApp + "/deploy", app);
    http->replyData("GET", kApp, app);
  }
  Outcome run(std::vector<std::pair<std::string, std::string>> flags = {}, bool yes = true) {
    Session session;
    testing::setFlag(session, "rollback", "yes", yes);
    for (const auto& [name, value] : flags) testing::setFlag(session, "rollback", name, value);
    return testing::runCommand(world.ctx, session, "rollback", {"shop"});
  }
  // The body of the redeploy, or null when none was sent.
  json redeployBody() const {
    for (const auto& r : http->requests)
      if (r.method == "POST" && testing::FakeTransport::targetOf(r.url) == kApp + "/deploy" && r.body)
        return json::parse(*r.body);
    return nullptr;
  }

  testing::FakeWorld world;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  testing::TempDir scratch;
  std::string root;
};

// Without --to the release just older than the running one; with it, that release; the line
// shows from → to, the redeploy names the tag, and the wait ends with rollback's own line.
TEST_F(RollbackCommandTest, GoesBackToTheReleaseBeforeTheRunningOneOrToTheOneNamed) {
  struct Case {
    std::string running;
    std::string to;  // --to; empty: none
    std::string sent;
  };
  for (const Case& c : std::vector<Case>{{"c", "", "b"}, {"b", "", "a"}, {"c", "a", "a"}}) {
    SCOPED_TRACE(c.running + " --to " + c.to);
    reset();
    running(c.running);
    std::vector<std::pair<std::string, std::string>> flags;
    if (!c.to.empty()) flags.push_back({"to", c.to});
    EXPECT_EQ(run(flags), Outcome::Ok) << world.out();
    EXPECT_EQ(redeployBody(), (json{{"image", kRegistry + "/shop"}, {"image_tag", c.sent}}));
    EXPECT_NE(world.out().find("Rollback shop: " + c.running + " → " + c.sent + "\n"), std::string::npos)
        << world.out();
    EXPECT_NE(world.out().find("  ✓ Rollback thành công!"), std::string::npos) << world.out();
  }
}

// Nothing to go back to, a tag that is no release, the running tag itself: no redeploy.
TEST_F(RollbackCommandTest, NothingIsSentWhenThereIsNoOtherReleaseToGoTo) {
  struct Case {
    std::string running;
    std::string to;
    Outcome outcome;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a", "", Outcome::Failed, "  ✕ Không có bản nào trước bản đang chạy (a). Dùng --to TAG"},
      {"c", "zzz", Outcome::Failed, "  ✕ Không có bản phát hành zzz. Xem: kest-container releases\n"},
      {"c", "c", Outcome::Ok, "  ✓ shop đang chạy c, không có gì để đổi.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running + " --to " + c.to);
    reset();
    running(c.running);
    std::vector<std::pair<std::string, std::string>> flags;
    if (!c.to.empty()) flags.push_back({"to", c.to});
    EXPECT_EQ(run(flags), c.outcome);
    EXPECT_NE(world.out().find(c.line), std::string::npos) << world.out();
    EXPECT_TRUE(redeployBody().is_null());
  }
}

// Without --yes: no terminal is status 2 with the flag named; on a terminal only "y" agrees.
TEST_F(RollbackCommandTest, AsksOnATerminalAndNamesYesWithoutOne) {
  running("c");
  world.term.inIsTerminal = false;
  EXPECT_EQ(run({}, false), Outcome::Declined);
  EXPECT_NE(world.out().find("kest-container rollback --yes"), std::string::npos) << world.out();
  EXPECT_TRUE(redeployBody().is_null());

  world.term.inIsTerminal = true;
  world.term.input = "n\ny\n";
  EXPECT_EQ(run({}, false), Outcome::Declined);
  EXPECT_TRUE(redeployBody().is_null());
  EXPECT_EQ(run({}, false), Outcome::Ok) << world.out();
  EXPECT_EQ(redeployBody()["image_tag"], "b");
}

// The document is the app after it with "from" and "to"; .kest.yml follows the app it names.
TEST_F(RollbackCommandTest, TheDocumentAndTheProjectFileFollowTheTag) {
  running("c");
  scratch.write("project/.kest.yml",
                "name: shop\nimage: 127.0.0.1:5000/shop\ntag: c\nport: 8080\napp_id: a1\n");
  Session session;
  EXPECT_EQ(execute(world.ctx, session, {"rollback", "shop", "--yes", "-o", "json"}), 0)
      << world.term.stderrText;
  const json doc = json::parse(world.term.stdoutText, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << world.term.stdoutText;
  EXPECT_EQ(doc["from"], "c");
  EXPECT_EQ(doc["to"], "b");
  EXPECT_EQ(doc["id"], "a1");
  EXPECT_NE(testing::readFile(root + "/project/.kest.yml").find("tag: b\n"), std::string::npos);
}

}  // namespace
}  // namespace kest
