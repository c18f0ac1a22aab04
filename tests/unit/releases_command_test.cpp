// `releases` in-process: the app from a scripted service, its images from a scripted registry
// (Registry HTTP API v2).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/registry.h"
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
const std::string kRepo = "/v2/u/shop";

class ReleasesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    fs::create_directories(root + "/project");
    testing::writeLoggedInConfig(root + "/home");
    world.env.vars["HOME"] = root + "/home";
    world.env.vars["KEST_REGISTRY_HOST"] = kRegistry;
    world.env.vars["TZ"] = "UTC";
    world.ctx.cwd = root + "/project";
    world.ctx.http = http;
  }

  // The app `shop`, found by the word "shop", running `tag` of `image`.
  void app(const std::string& image, const std::string& tag) {
    http->replyData("GET", "/api/container-apps?search=shop",
                    json::array({{{"id", "a1"}, {"name", "shop"}, {"image", image}, {"image_tag", tag}}}));
  }
  // A tag whose manifest names config blob sha256:<tag> created at `created`.
  void image(const std::string& tag, const std::string& created) {
    http->reply("GET", kRepo + "/manifests/" + tag, 200,
                json{{"schemaVersion", 2},
                     {"mediaType", "application/vnd.oci.image.manifest.v1+json"},
                     {"config", {{"digest", "sha256:" + tag}}}}
                    .dump());
    http->reply("GET", kRepo + "/blobs/sha256:" + tag, 200, json{{"created", created}}.dump());
  }
  void tags(const json& list) { http->reply("GET", kRepo + "/tags/list", 200, json{{"tags", list}}.dump()); }

  Outcome run() { return testing::runCommand(world.ctx, session, "releases", {"shop"}); }

  static std::string header(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.headers)
      if (key == name) return value;
    return "";
  }
  // The requests that went to the registry.
  std::vector<HttpRequest> registryRequests() const {
    std::vector<HttpRequest> out;
    for (const auto& request : http->requests)
      if (request.url.find(kRegistry) != std::string::npos) out.push_back(request);
    return out;
  }

  testing::FakeWorld world;
  Session session;
  std::shared_ptr<testing::FakeTransport> http = std::make_shared<testing::FakeTransport>();
  testing::TempDir scratch;
  std::string root;
};

// Newest first by creation time (not by name), latest left out, a tag whose manifest is gone
// left out, the running tag marked; every request over plain http to the loopback registry
// with the push's login, manifests asked for in the docker and OCI types.
TEST_F(ReleasesCommandTest, ListsImagesNewestFirstWithTheRunningOneMarked) {
  app(kRegistry + "/u/shop", "b-old");
  tags({"latest", "a-new", "b-old", "c-gone"});
  image("a-new", "2027-01-03T10:00:05.123456Z");
  image("b-old", "2027-01-02T09:00:00Z");
  http->reply("GET", kRepo + "/manifests/c-gone", 404, R"({"errors":[{"code":"MANIFEST_UNKNOWN"}]})");
  ASSERT_EQ(run(), Outcome::Ok) << world.term.stderrText;

  const std::string& out = world.term.stdoutText;
  const auto newer = out.find("a-new");
  const auto older = out.find("b-old");
  ASSERT_NE(newer, std::string::npos) << out;
  ASSERT_NE(older, std::string::npos) << out;
  EXPECT_LT(newer, older) << out;
  EXPECT_NE(out.find("2027-01-03 10:00:05"), std::string::npos) << out;
  EXPECT_EQ(out.find("latest"), std::string::npos) << out;
  EXPECT_EQ(out.find("c-gone"), std::string::npos) << out;
  // The mark sits on the running tag's line only.
  const auto oldLine = out.substr(out.rfind('\n', older) + 1, out.find('\n', older) - out.rfind('\n', older));
  const auto newLine = out.substr(out.rfind('\n', newer) + 1, out.find('\n', newer) - out.rfind('\n', newer));
  EXPECT_NE(oldLine.find("●"), std::string::npos) << out;
  EXPECT_EQ(newLine.find("●"), std::string::npos) << out;
  EXPECT_NE(out.find("TAG"), std::string::npos) << out;

  const auto requests = registryRequests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.url.rfind("http://" + kRegistry + "/v2/", 0), 0u) << request.url;
    EXPECT_EQ(header(request, "Authorization"), "Basic a2VzdDp0b2s=") << request.url;
    if (request.url.find("/manifests/") != std::string::npos) {
      EXPECT_NE(header(request, "Accept").find("application/vnd.docker.distribution.manifest.v2+json"),
                std::string::npos);
      EXPECT_NE(header(request, "Accept").find("application/vnd.oci.image.manifest.v1+json"),
                std::string::npos);
    }
  }
}

TEST_F(ReleasesCommandTest, JsonIsAListOfTagCreatedAndCurrent) {
  world.ctx.jsonOutput = true;
  app(kRegistry + "/u/shop", "a-new");
  tags({"b-old", "a-new", "latest"});
  image("a-new", "2027-01-03T10:00:00Z");
  image("b-old", "2027-01-03T12:00:00+07:00");  // 05:00 UTC: older despite the larger clock
  ASSERT_EQ(run(), Outcome::Ok) << world.term.stderrText;
  EXPECT_EQ(json::parse(world.term.stdoutText),
            json::parse(R"([{"tag":"a-new","created":"2027-01-03T10:00:00Z","current":true},
                            {"tag":"b-old","created":"2027-01-03T12:00:00+07:00","current":false}])"));
}

// A registry that answers 401 with a Bearer challenge: the token comes from the realm with the
// Basic login, the service and scope as query, and the request is sent again with it.
TEST_F(ReleasesCommandTest, FollowsABearerChallengeToTheRealmsToken) {
  world.ctx.jsonOutput = true;
  app(kRegistry + "/u/shop", "a-new");
  http->challenge(
      "GET", kRepo + "/tags/list",
      R"(Bearer realm="http://127.0.0.1:5001/token",service="reg",scope="repository:u/shop:pull")");
  tags({"a-new"});
  http->reply("GET", "/token?scope=repository%3Au%2Fshop%3Apull&service=reg", 200, R"({"token":"T0K"})");
  image("a-new", "2027-01-03T10:00:00Z");
  ASSERT_EQ(run(), Outcome::Ok) << world.term.stderrText;
  EXPECT_EQ(json::parse(world.term.stdoutText)[0]["tag"], "a-new");

  bool sawToken = false;
  for (const auto& request : http->requests) {
    if (request.url.find("/token") != std::string::npos) {
      sawToken = true;
      EXPECT_EQ(header(request, "Authorization"), "Basic a2VzdDp0b2s=");
    } else if (request.url.find("/blobs/") != std::string::npos) {
      EXPECT_EQ(header(request, "Authorization"), "Bearer T0K");
    }
  }
  EXPECT_TRUE(sawToken);
  EXPECT_TRUE(http->unusedRoutes().empty());
}

// A login the registry refuses: one failure line, the command failed.
TEST_F(ReleasesCommandTest, RefusedLoginIsOneFailureLine) {
  app(kRegistry + "/u/shop", "a-new");
  http->reply("GET", kRepo + "/tags/list", 401, R"({"errors":[{"code":"UNAUTHORIZED"}]})");
  EXPECT_EQ(run(), Outcome::Failed);
  const std::string& out = world.term.stdoutText;
  EXPECT_NE(out.find("✕ registry: login refused\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(ReleasesCommandTest, NoReleasesSaysSo) {
  app(kRegistry + "/u/shop", "a-new");
  tags({"latest"});
  ASSERT_EQ(run(), Outcome::Ok);
  EXPECT_NE(world.term.stdoutText.find("Chưa có bản phát hành nào"), std::string::npos)
      << world.term.stdoutText;
}

// An image deployed with -i from elsewhere: one line, its reference, and no registry request.
TEST_F(ReleasesCommandTest, AnImageOutsideTheRegistryShowsOneLineWithoutHistory) {
  app("nginx", "1.27");
  ASSERT_EQ(run(), Outcome::Ok);
  EXPECT_NE(world.term.stdoutText.find("nginx:1.27"), std::string::npos) << world.term.stdoutText;
  EXPECT_TRUE(registryRequests().empty());

  world.term.stdoutText.clear();
  world.ctx.jsonOutput = true;
  ASSERT_EQ(run(), Outcome::Ok);
  EXPECT_EQ(json::parse(world.term.stdoutText),
            json::parse(R"([{"tag":"nginx:1.27","created":null,"current":true}])"));
}

// More tags than are read: the newest by name.
TEST_F(ReleasesCommandTest, ReadsAtMostTheNewestTagsByName) {
  world.ctx.jsonOutput = true;
  app(kRegistry + "/u/shop", "t150");
  json list = json::array();
  for (int i = 0; i < 150; ++i) list.push_back("t" + std::to_string(100 + i));
  tags(list);
  for (int i = 0; i < 150; ++i) image("t" + std::to_string(100 + i), "2027-01-03T10:00:00Z");
  ASSERT_EQ(run(), Outcome::Ok) << world.term.stderrText;
  const json document = json::parse(world.term.stdoutText);
  ASSERT_EQ(document.size(), kMaxRegistryTags);
  EXPECT_EQ(document.front()["tag"], "t249");
  EXPECT_EQ(document.back()["tag"], "t150");
}

TEST(RegistryBaseURL, PlainHttpOnlyForLoopback) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"127.5.0.1", "http://127.5.0.1"},
      {"localhost:5000", "http://localhost:5000"},
      {"[::1]:5000", "http://[::1]:5000"},
      {"registry.example.test", "https://registry.example.test"},
      {"10.0.0.1:5000", "https://10.0.0.1:5000"},
  };
  for (const auto& [host, url] : cases) EXPECT_EQ(registryBaseURL(host), url) << host;
}

}  // namespace
}  // namespace kest
