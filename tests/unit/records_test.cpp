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
  EXPECT_EQ(app.ID, "a1");
  EXPECT_EQ(app.Name, "web");
  EXPECT_EQ(app.Slug, "web-x");
  EXPECT_EQ(app.State, "running");
  EXPECT_EQ(app.Image, "reg/web");
  EXPECT_EQ(app.ImageTag, "v3");
  EXPECT_EQ(app.Port, 8080);
  EXPECT_EQ(app.Replicas, 2);
  EXPECT_EQ(app.ExternalURL, "https://web-x.kest.app");
  ASSERT_TRUE(app.Plan.has_value());
  EXPECT_EQ(app.Plan->Name, "Starter");
  EXPECT_EQ(app.Plan->CPU, 500);
  EXPECT_EQ(app.Plan->Memory, 1024);
  EXPECT_EQ(app.CreatedAt, "2024-01-02T03:04:05Z");
}

TEST(ContainerAppTest, WrongTypesLeaveDefaultsAndDoNotStopOtherFields) {
  auto app = decodeContainerApp(json::parse(R"({
    "id": 17, "name": ["web"], "state": null, "port": "8080", "replicas": true,
    "plan": {"name": 5, "cpu": "x", "memory": 256}, "slug": "ok"})"));
  EXPECT_EQ(app.ID, "");
  EXPECT_EQ(app.Name, "");
  EXPECT_EQ(app.State, "");
  EXPECT_EQ(app.Port, 0);
  EXPECT_EQ(app.Replicas, 0);
  EXPECT_EQ(app.Slug, "ok");
  ASSERT_TRUE(app.Plan.has_value());
  EXPECT_EQ(app.Plan->Name, "");
  EXPECT_EQ(app.Plan->CPU, 0);
  EXPECT_EQ(app.Plan->Memory, 256);
}

TEST(ContainerAppTest, PlanThatIsMissingNullOrNoObjectMeansNoPlan) {
  for (const char* text :
       {R"({"name":"a"})", R"({"plan":null})", R"({"plan":"Starter"})", R"({"plan":[1]})"}) {
    EXPECT_FALSE(decodeContainerApp(json::parse(text)).Plan.has_value()) << text;
  }
  EXPECT_TRUE(decodeContainerApp(json::parse(R"({"plan":{}})")).Plan.has_value());
}

TEST(ContainerAppTest, ListsKeepOrderAndAnythingButAnArrayIsEmpty) {
  auto apps = decodeContainerApps(json::parse(R"([{"name":"b"}, 3, null, {"name":"a"}])"));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].Name, "b");
  EXPECT_EQ(apps[1].Name, "a");
  for (const char* text : {R"({"name":"a"})", "null", "\"x\"", "7", "[]"}) {
    EXPECT_TRUE(decodeContainerApps(json::parse(text)).empty()) << text;
  }
  EXPECT_TRUE(decodeContainerApps(json::parse("nope", nullptr, false)).empty());
}

}  // namespace
}  // namespace kest
