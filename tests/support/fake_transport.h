// An HttpTransport that answers from a script instead of the network and records every
// request, for in-process command tests (set world.ctx.http to it).
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"

namespace kest::testing {

class FakeTransport : public HttpTransport {
 public:
  // Routes are a method and a target: the URL's path and query, as "/api/container-apps" or
  // "/api/container-apps?search=web". Replies scripted for one route are used in order; the
  // last one keeps answering.
  void reply(const std::string& method, const std::string& target, long status, std::string body);
  // A 200 reply with the service's envelope around `data`.
  void replyData(const std::string& method, const std::string& target, const nlohmann::json& data);
  // The exchange itself fails (no reply), as a refused connection does.
  void fail(const std::string& method, const std::string& target, std::string message);

  // Whether any reply or failure was scripted for the route.
  bool scripted(const std::string& method, const std::string& target) const {
    return routes_.count(method + " " + target) != 0;
  }

  Result<HttpReply> perform(const HttpRequest& request) override;

  std::vector<HttpRequest> requests;
  // "METHOD target" of every request, in order.
  std::vector<std::string> calls() const;
  // Scripted routes that no request reached.
  std::vector<std::string> unusedRoutes() const;

  // The path and query of a URL ("http://h:1/api/x?q=1" -> "/api/x?q=1").
  static std::string targetOf(const std::string& url);

 private:
  struct Answer {
    bool failure = false;
    long status = 0;
    std::string body;  // the reply body, or the failure's message
  };
  struct Route {
    std::deque<Answer> answers;
    bool used = false;
  };
  std::map<std::string, Route> routes_;  // key: "METHOD target"
};

}  // namespace kest::testing
