#include "api/records.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using nlohmann::json;

TEST(ContainerAppTest, DecodesEveryField) {
  auto decoded = decodeContainerApp(json::parse(R"({
    "id": "a1", "name": "web", "slug": "web-x", "state": "running", "image": "reg/web",
    "image_tag": "v3", "port": 8080, "replicas": 2, "external_url": "https://web-x.kest.app",
    "plan": {"name": "Starter", "cpu": 500, "memory": 1024}, "created_at": "2024-01-02T03:04:05Z",
    "unknown": {"deep": [1]}})"));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const ContainerApp& app = *decoded;
  EXPECT_EQ(app.id, "a1");
  EXPECT_EQ(app.name, "web");
  EXPECT_EQ(app.slug, "web-x");
  EXPECT_EQ(app.state, "running");
  EXPECT_EQ(app.image, "reg/web");
  EXPECT_EQ(app.imageTag, "v3");
  EXPECT_EQ(app.port, 8080);
  EXPECT_EQ(app.replicas, 2);
  EXPECT_EQ(app.externalUrl, "https://web-x.kest.app");
  ASSERT_TRUE(app.plan.has_value());
  EXPECT_EQ(app.plan->name, "Starter");
  EXPECT_EQ(app.plan->cpu, 500);
  EXPECT_EQ(app.plan->memory, 1024);
  EXPECT_EQ(app.createdAt, "2024-01-02T03:04:05Z");
}

// A member sent in another form than the one read is an unreadable record, never a blank or
// a zero shown as the app's value; the message names the first such member.
TEST(ContainerAppTest, AMemberOfTheWrongTypeIsAnErrorNamingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id": 17})", "id is a number, expected a string"},
      {R"({"id": "a1", "name": ["web"]})", "name is a list, expected a string"},
      {R"({"name": "web", "port": "eighty"})", "port is a string, expected a number"},
      {R"({"replicas": true})", "replicas is a boolean, expected a number"},
      {R"({"external_url": {"href": "x"}})", "external_url is an object, expected a string"},
      {R"({"plan": "Starter"})", "plan is a string, expected an object"},
      {R"({"plan": [1]})", "plan is a list, expected an object"},
      {R"({"plan": {"name": "Pro", "cpu": "x"}})", "cpu is a string, expected a number"},
      // The first one found is named.
      {R"({"name": 5, "port": "x"})", "name is a number, expected a string"},
  };
  for (const auto& [text, message] : cases) {
    auto app = decodeContainerApp(json::parse(text));
    ASSERT_FALSE(app.ok()) << text;
    EXPECT_EQ(app.error().message, std::string("invalid response: ") + message) << text;

    auto list = decodeContainerApps(json::parse(std::string(R"([{"id":"ok","name":"fine"},)") + text + "]"));
    ASSERT_FALSE(list.ok()) << text;
    EXPECT_EQ(list.error().message, std::string("invalid response: ") + message) << text;
  }
}

// Missing and null members keep their defaults, numbers with a fraction are cut to whole ones,
// and unknown keys are passed over.
TEST(ContainerAppTest, MissingOrNullMembersKeepTheirDefaults) {
  auto app = decodeContainerApp(
      json::parse(R"({"id": "a1", "name": null, "port": 8080.0, "replicas": 2.9, "plan": null, "x": [1]})"));
  ASSERT_TRUE(app.ok()) << app.error().message;
  EXPECT_EQ(app->id, "a1");
  EXPECT_EQ(app->name, "");
  EXPECT_EQ(app->state, "");
  EXPECT_EQ(app->port, 8080);
  EXPECT_EQ(app->replicas, 2);
  EXPECT_FALSE(app->plan.has_value());
  auto withPlan = decodeContainerApp(json::parse(R"({"plan":{}})"));
  ASSERT_TRUE(withPlan.ok());
  EXPECT_TRUE(withPlan->plan.has_value());
}

TEST(ContainerAppTest, ListsKeepOrderAndAnythingButAnArrayIsEmpty) {
  auto apps = decodeContainerApps(json::parse(R"([{"name":"b"}, 3, null, {"name":"a"}])"));
  ASSERT_TRUE(apps.ok());
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[0].name, "b");
  EXPECT_EQ((*apps)[1].name, "a");
  for (const char* text : {R"({"name":"a"})", "null", "\"x\"", "7", "[]"}) {
    auto none = decodeContainerApps(json::parse(text));
    ASSERT_TRUE(none.ok()) << text;
    EXPECT_TRUE(none->empty()) << text;
  }
}

// An id joined into a request path stays one segment: it can add no segment, query or
// fragment of its own, nor climb out with dots.
TEST(AppPathTest, TheIdIsEscapedAsOnePathSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"app-1001", "/container-apps/app-1001"},
      {"a_b.c~9", "/container-apps/a_b.c~9"},
      {"app-1001/stop?", "/container-apps/app-1001%2Fstop%3F"},
      {"a#frag", "/container-apps/a%23frag"},
      {"50%", "/container-apps/50%25"},
      {"x y", "/container-apps/x%20y"},
      {"..", "/container-apps/%2E%2E"},
      {".", "/container-apps/%2E"},
      {"a..b", "/container-apps/a..b"},
      {"ứng", "/container-apps/%E1%BB%A9ng"},
  };
  for (const auto& [id, path] : cases) EXPECT_EQ(appPath(id), path) << id;
}

}  // namespace
}  // namespace kest
