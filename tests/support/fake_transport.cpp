/*
 * Plays back scripted HTTP answers through the receiver interface. The scripting methods append
 * answers to a queue kept per method and target, and exchange looks up the queue by the same key,
 * built from the request's URL. It then delivers the head, followed by the body piece by piece,
 * and lets the receiver stop at either stage. Requests, used routes and accepted pieces are
 * recorded along the way for tests to check.
 */
#include "fake_transport.h"

namespace kest::testing {

void FakeTransport::reply(const std::string& method, const std::string& target, long status,
                          std::string body) {
  std::vector<std::string> pieces;
  // An empty body adds no piece, so the receiver gets a head with length 0 and no onBody call.
  if (!body.empty()) pieces.push_back(std::move(body));
  routes_[method + " " + target].answers.push_back(
      Answer{false, status, "application/json", std::move(pieces), std::nullopt});
}

void FakeTransport::replyData(const std::string& method, const std::string& target,
                              const nlohmann::json& data) {
  nlohmann::json envelope = {{"status", "success"}, {"message", ""}, {"data", data}};
  reply(method, target, 200, envelope.dump());
}

void FakeTransport::fail(const std::string& method, const std::string& target, std::string message,
                         ErrorKind kind) {
  // The message goes in as the first piece, where exchange picks it up for the Error.
  routes_[method + " " + target].answers.push_back(
      Answer{true, 0, "", {std::move(message)}, std::nullopt, kind});
}

void FakeTransport::stream(const std::string& method, const std::string& target, long status,
                           std::string contentType, std::vector<std::string> pieces,
                           std::optional<std::string> readError) {
  routes_[method + " " + target].answers.push_back(
      Answer{false, status, std::move(contentType), std::move(pieces), std::move(readError)});
}

void FakeTransport::challenge(const std::string& method, const std::string& target, std::string challenge) {
  Answer answer{false, 401, "application/json", {R"({"errors":[{"code":"UNAUTHORIZED"}]})"}, std::nullopt};
  answer.wwwAuthenticate = std::move(challenge);
  routes_[method + " " + target].answers.push_back(std::move(answer));
}

std::string FakeTransport::targetOf(const std::string& url) {
  auto scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  auto slash = url.find('/', start);
  if (slash == std::string::npos) {
    auto query = url.find('?', start);
    return query == std::string::npos ? "/" : "/" + url.substr(query);
  }
  return url.substr(slash);
}

Result<HttpOutcome> FakeTransport::exchange(const HttpRequest& request, HttpReceiver& receiver) {
  // Recorded before the lookup, so requests without a scripted answer also show up in calls().
  requests.push_back(request);
  const std::string key = request.method + " " + targetOf(request.url);
  // The match is exact, query included: a route for "/api/x" does not answer "/api/x?q=1".
  auto it = routes_.find(key);
  if (it == routes_.end() || it->second.answers.empty()) {
    return Error{"fake transport: no reply scripted for " + key};
  }
  Route& route = it->second;
  route.used = true;
  // Copied, because pop_front may destroy the original. With A and B scripted, three requests get
  // A, B and B, since the last answer is never removed.
  Answer answer = route.answers.front();
  if (route.answers.size() > 1) route.answers.pop_front();
  if (answer.failure) return Error{answer.pieces.front(), answer.failureKind};

  HttpOutcome outcome;
  outcome.head.status = answer.status;
  outcome.head.contentType = answer.contentType;
  outcome.head.wwwAuthenticate = answer.wwwAuthenticate;
  // A length is announced only when the body will arrive whole: pieces "ab" and "cde" give 5. With
  // a scripted read error it is left unset.
  if (!answer.readError) {
    std::uint64_t length = 0;
    for (const auto& piece : answer.pieces) length += piece.size();
    outcome.head.contentLength = length;
  }
  if (!receiver.onHead(outcome.head)) {
    outcome.stopped = true;
    return outcome;
  }
  for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
    if (!receiver.onBody(answer.pieces[i])) {
      outcome.stopped = true;
      return outcome;
    }
    // Reached only for pieces the receiver accepted; the one it refuses is not counted and does
    // not trigger afterPiece.
    ++piecesTaken;
    if (afterPiece) afterPiece(i);
  }
  // Set only after all pieces were taken, so a receiver that stops early never sees the scripted
  // read error.
  outcome.readError = answer.readError;
  return outcome;
}

std::vector<std::string> FakeTransport::calls() const {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + targetOf(r.url));
  return out;
}

std::vector<std::string> FakeTransport::unusedRoutes() const {
  std::vector<std::string> out;
  // Results come in the map's key order, not the order of scripting. A route that answered with a
  // failure counts as used.
  for (const auto& [key, route] : routes_) {
    if (!route.used) out.push_back(key);
  }
  return out;
}

}  // namespace kest::testing
