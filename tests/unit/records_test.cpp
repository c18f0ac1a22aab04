#include "api/records.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

using nlohmann::json;

TEST(ContainerAppTest, DecodesEveryField) {
  auto app = decodeContainerApp(json::parse(R"({
    "id": "a1", "name": "web", "slug": "web-x", "state": "running", "image": "reg/web",
    "image_tag": "v3", "port": 8080, "replicas": 2, "external_url": "https://web-x.kest.app",
    "plan": {"name": "Starter", "cpu": 500, "memory": 1024}, "created_at": "2024-01-02T03:04:05Z",
    "unknown": {"deep": [1]}})"));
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

TEST(ContainerAppTest, WrongTypesLeaveDefaultsAndDoNotStopOtherFields) {
  auto app = decodeContainerApp(json::parse(R"({
    "id": 17, "name": ["web"], "state": null, "port": "8080", "replicas": true,
    "plan": {"name": 5, "cpu": "x", "memory": 256}, "slug": "ok"})"));
  EXPECT_EQ(app.id, "");
  EXPECT_EQ(app.name, "");
  EXPECT_EQ(app.state, "");
  EXPECT_EQ(app.port, 0);
  EXPECT_EQ(app.replicas, 0);
  EXPECT_EQ(app.slug, "ok");
  ASSERT_TRUE(app.plan.has_value());
  EXPECT_EQ(app.plan->name, "");
  EXPECT_EQ(app.plan->cpu, 0);
  EXPECT_EQ(app.plan->memory, 256);
}

TEST(ContainerAppTest, PlanThatIsMissingNullOrNoObjectMeansNoPlan) {
  for (const char* text :
       {R"({"name":"a"})", R"({"plan":null})", R"({"plan":"Starter"})", R"({"plan":[1]})"}) {
    EXPECT_FALSE(decodeContainerApp(json::parse(text)).plan.has_value()) << text;
  }
  EXPECT_TRUE(decodeContainerApp(json::parse(R"({"plan":{}})")).plan.has_value());
}

TEST(ContainerAppTest, ListsKeepOrderAndAnythingButAnArrayIsEmpty) {
  auto apps = decodeContainerApps(json::parse(R"([{"name":"b"}, 3, null, {"name":"a"}])"));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "b");
  EXPECT_EQ(apps[1].name, "a");
  for (const char* text : {R"({"name":"a"})", "null", "\"x\"", "7", "[]"}) {
    EXPECT_TRUE(decodeContainerApps(json::parse(text)).empty()) << text;
  }
  EXPECT_TRUE(decodeContainerApps(json::parse("nope", nullptr, false)).empty());
}

}  // namespace
}  // namespace kest
