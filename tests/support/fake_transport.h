// An HttpTransport that answers from a script instead of the network and records every
// request, for in-process tests of commands, the AI stream and the download (set
// world.ctx.http to it).
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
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
  // The exchange itself fails (no reply), as a refused connection does, or with `kind`
  // Interrupted as one stopped by Ctrl-C does.
  void fail(const std::string& method, const std::string& target, std::string message,
            ErrorKind kind = ErrorKind::Other);
  // A reply whose body arrives in `pieces`, each handed to the receiver on its own (an event
  // stream, a download); with `readError`, reading fails after the last piece.
  void stream(const std::string& method, const std::string& target, long status, std::string contentType,
              std::vector<std::string> pieces, std::optional<std::string> readError = std::nullopt);

  // A 401 whose WWW-Authenticate header is `challenge`.
  void challenge(const std::string& method, const std::string& target, std::string challenge);

  // Whether any reply or failure was scripted for the route.
  bool scripted(const std::string& method, const std::string& target) const {
    return routes_.count(method + " " + target) != 0;
  }

  Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override;

  // Called after the receiver took piece `index` of a reply's body and before the next one
  // arrives: a test sees there what the code under test made of the pieces so far.
  std::function<void(std::size_t index)> afterPiece;

  std::vector<HttpRequest> requests;
  // "METHOD target" of every request, in order.
  std::vector<std::string> calls() const;
  // Scripted routes that no request reached.
  std::vector<std::string> unusedRoutes() const;
  // Pieces of bodies the receivers took, over all exchanges (a stopped reply's rest is not).
  std::size_t piecesTaken = 0;

  // The path and query of a URL ("http://h:1/api/x?q=1" -> "/api/x?q=1").
  static std::string targetOf(const std::string& url);

 private:
  struct Answer {
    bool failure = false;
    long status = 0;
    std::string contentType;
    std::vector<std::string> pieces;  // the body, or the failure's message in pieces[0]
    std::optional<std::string> readError;
    ErrorKind failureKind = ErrorKind::Other;
    std::string wwwAuthenticate;
  };
  struct Route {
    std::deque<Answer> answers;
    bool used = false;
  };
  std::map<std::string, Route> routes_;  // key: "METHOD target"
};

}  // namespace kest::testing
