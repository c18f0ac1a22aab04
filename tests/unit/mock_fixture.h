// In-process driving of kest-mock's request handler with a clock the test moves by hand.
#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "mock_service.h"

namespace kest::mock::testing {

using Json = nlohmann::json;
using std::chrono::milliseconds;

inline constexpr const char* kNoToken = "";

struct Answer {
  int status = 0;
  std::string contentType;
  MockReply reply;
  Json json;  // the parsed body (discarded when it is not JSON)

  const Json& data() const { return json["data"]; }
  std::string message() const { return json.value("message", std::string()); }
};

class MockServiceTest : public ::testing::Test {
 protected:
  MockServiceTest() {
    // Short, distinct timings; the clock only moves through advance().
    options.deployDelayMs = 1000;
    options.sslDelayMs = 2000;
    options.paymentDelayMs = 5000;
    options.billingHourMs = 1000;
    options.logIntervalMs = 100;
  }

  MockService& service() {
    if (!service_) service_ = std::make_unique<MockService>(options, [this] { return now; });
    return *service_;
  }
  void advance(milliseconds step) { now += step; }

  // A request with the demo token, or with `token` as the whole Authorization value
  // (kNoToken: no header at all).
  Answer call(const std::string& method, const std::string& target, const Json& body = nullptr,
              const std::string& authorization = "Bearer kest_demo_token") {
    MockRequest request;
    request.method = method;
    request.path = target;
    if (auto q = target.find('?'); q != std::string::npos) {
      request.path = target.substr(0, q);
      std::string query = target.substr(q + 1);
      for (size_t start = 0; start <= query.size();) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        request.query.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    if (!authorization.empty()) request.headers.emplace_back("Authorization", authorization);
    request.headers.emplace_back("Host", "127.0.0.1:4010");
    if (!body.is_null()) request.body = body.dump();
    Answer answer;
    answer.reply = service().handle(request);
    answer.status = answer.reply.status;
    answer.contentType = answer.reply.contentType;
    answer.json = Json::parse(answer.reply.fullBody(), nullptr, false);
    return answer;
  }

  // Creates an app (plan app-05x, nginx:alpine unless `extra` says otherwise); returns its id.
  std::string createApp(const std::string& name, const Json& extra = Json::object()) {
    Json body = {
        {"name", name},          {"plan_id", "plan-05x"}, {"billing_cycle", "hourly"}, {"image", "nginx"},
        {"image_tag", "alpine"}, {"port", 8080},          {"source_type", "registry"}};
    body.update(extra);
    Answer created = call("POST", "/api/container-apps", body);
    EXPECT_EQ(created.status, 201) << created.reply.body;
    return created.data().value("id", std::string());
  }

  std::string stateOf(const std::string& id) {
    return call("GET", "/api/container-apps/" + id).data().value("state", std::string());
  }

  MockOptions options;
  // 2025-01-05T08:00:00Z
  TimePoint now = TimePoint(std::chrono::seconds(1736064000));

 private:
  std::unique_ptr<MockService> service_;
};

}  // namespace kest::mock::testing
