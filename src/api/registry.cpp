/*
 * Lists the images of one repository in a container registry, newest first. For each tag it
 * follows a chain of requests: the manifest gives the digest of the image's config, and the config
 * gives the creation time. The requests of a listing run one after another through a single
 * RegistrySession, so a token obtained for the first serves the rest. A tag that vanishes on the
 * way is left out, while any other failure ends the listing with an error. Two helpers choose the
 * registry's base URL and cut the repository out of an image name.
 */
#include "api/registry.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <sodium.h>
#include <nlohmann/json.hpp>

#include "api/origin.h"
#include "api/url.h"

namespace kest {
namespace {

// Far above a tags list of thousands or any manifest, far below what would strain memory.
constexpr std::uint64_t kMaxRegistryReplyBytes = std::uint64_t{4} << 20;

// Asks for single manifests as well as multi-platform lists, in the Docker and the OCI form, since
// configDigest can read either kind.
constexpr const char* kManifestTypes =
    "application/vnd.docker.distribution.manifest.v2+json, application/vnd.oci.image.manifest.v1+json, "
    "application/vnd.docker.distribution.manifest.list.v2+json, application/vnd.oci.image.index.v1+json";

std::string base64(std::string_view bytes) {
  // The encoded length counts the terminating NUL, which the resize below cuts off again: the 3
  // bytes "a:b" need 5 characters here and end as the 4 of "YTpi".
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

bool isNameChar(char c, bool slash) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || (slash && c == '/');
}

// Names that pass are put into request paths as they stand, so characters such as '?', '#' and '%'
// must not get through. Only repository names may contain a slash.
bool isPlainName(std::string_view text, bool slash) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) { return isNameChar(c, slash); });
}

// The key="value" pairs of a challenge's parameters.
std::map<std::string, std::string> challengeParams(std::string_view text) {
  std::map<std::string, std::string> params;
  std::size_t i = 0;
  // For a="x,y", b=z the first value runs to its closing quote, so the comma inside it stays; the
  // next round then skips the comma and space and reads b up to the end. A missing closing quote
  // takes the rest of the text, and a repeated key keeps its last value.
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    const std::size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key(text.substr(i, eq - i));
    // Lower case lets fetchToken find "Realm" as realm. The unsigned char matters because
    // std::tolower is undefined for negative values.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value;
    i = eq + 1;
    if (i < text.size() && text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      value = std::string(
          text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = text.find(',', i);
      value = std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end == std::string_view::npos ? text.size() : end;
    }
    params[key] = value;
  }
  return params;
}

// Seconds since the epoch of an RFC 3339 time ("2027-01-03T20:40:00.5Z", "…+07:00").
std::optional<std::time_t> parseCreated(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // The %n stores how many characters were read but does not count towards the 6, so used is where
  // the fraction or zone starts.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &used) != 6)
    return std::nullopt;
  std::size_t i = static_cast<std::size_t>(used);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  long offset = 0;
  // An offset of +07:00 gives 25200 seconds, which the return subtracts: 03:40 on 4 January there
  // is 20:40 UTC on 3 January. A time without any zone is refused, as its instant is unknown.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (text[i] == '+' ? 1 : -1) * (oh * 3600L + om * 60L);
  } else if (i >= text.size() || (text[i] != 'Z' && text[i] != 'z')) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the machine's time zone, which mktime would not.
  return timegm(&tm) - offset;
}

// The exchanges of one listing: Basic login first; after a Bearer challenge, the realm's token.
class RegistrySession {
 public:
  RegistrySession(std::shared_ptr<HttpTransport> http, std::string base, const RegistryLogin& login,
                  std::chrono::milliseconds timeout)
      : http_(std::move(http)), base_(std::move(base)), login_(login), timeout_(timeout) {}

  Result<HttpReply> get(const std::string& path, const std::string& accept = "") {
    auto reply = send(base_ + path, accept, authorization());
    if (!reply) return reply;
    // A token is fetched at most once per session: a 401 that comes despite one goes back to the
    // caller, so the exchange cannot loop.
    if (reply->status != 401 || !bearer_.empty()) return reply;
    const std::string& challenge = reply->wwwAuthenticate;
    // The scheme and its space are the 7 characters cut off below. With any other challenge the
    // 401 is returned as it is, and the callers report it through statusError.
    if (challenge.size() < 7 || (challenge.substr(0, 7) != "Bearer " && challenge.substr(0, 7) != "bearer "))
      return reply;
    auto token = fetchToken(challengeParams(std::string_view(challenge).substr(7)));
    if (!token) return token.error();
    bearer_ = *token;
    return send(base_ + path, accept, authorization());
  }

 private:
  std::string basic() const { return "Basic " + base64(login_.user + ":" + login_.password); }
  // Once a token is held, get no longer sends the password; fetchToken asks for basic() itself.
  std::string authorization() const { return bearer_.empty() ? basic() : "Bearer " + bearer_; }

  Result<HttpReply> send(const std::string& url, const std::string& accept, const std::string& auth) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = timeout_;
    request.maxReplyBytes = kMaxRegistryReplyBytes;
    request.headers.emplace_back("Authorization", auth);
    if (!accept.empty()) request.headers.emplace_back("Accept", accept);
    auto reply = http_->perform(request);
    // Only transport failures become errors here; the HTTP status is left to the caller. A body
    // that broke off is also refused, before anyone parses half a reply.
    if (!reply) return Error{"registry: " + reply.error().message};
    if (reply->readError) return Error{"registry: " + *reply->readError};
    return reply;
  }

  Result<std::string> fetchToken(const std::map<std::string, std::string>& params) {
    auto realm = params.find("realm");
    if (realm == params.end() || realm->second.empty())
      return Error{"registry: Bearer challenge without realm"};
    // The realm is an address named by the registry's reply, and the user's password is about to
    // be sent there. This check has to come before the request.
    if (Status ok = checkPasswordDestination(realm->second); !ok) return ok.error();
    url::Query query;
    for (const char* key : {"service", "scope"}) {
      auto it = params.find(key);
      if (it != params.end()) query[key] = it->second;
    }
    auto address = url::normalized(realm->second, &query);
    if (!address) return address.error();
    auto reply = send(*address, "", basic());
    if (!reply) return reply.error();
    if (reply->status == 401 || reply->status == 403) return Error{"registry: login refused"};
    if (reply->status < 200 || reply->status >= 300)
      return Error{"registry: token request failed with status " + std::to_string(reply->status)};
    // With exceptions off, text that is not JSON parses to a discarded value, which is_object
    // rejects; the other parses here rely on the same.
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    if (body.is_object()) {
      for (const char* key : {"token", "access_token"}) {
        if (body.contains(key) && body[key].is_string() && !body[key].get<std::string>().empty())
          return body[key].get<std::string>();
      }
    }
    return Error{"registry: token reply without a token"};
  }

  std::shared_ptr<HttpTransport> http_;
  std::string base_;
  RegistryLogin login_;
  std::chrono::milliseconds timeout_;
  std::string bearer_;
};

// Both 401 and 403 are worded as a refused login, so what appears only in the message for other
// statuses.
Error statusError(const std::string& what, long status) {
  if (status == 401 || status == 403) return Error{"registry: login refused"};
  return Error{"registry: " + what + " failed with status " + std::to_string(status)};
}

// The config digest of a tag's manifest (an index's first manifest for a multi-platform
// image); nothing when the tag is gone.
Result<std::optional<std::string>> configDigest(RegistrySession& session, const std::string& repository,
                                                const std::string& reference, int depth = 0) {
  auto reply = session.get("/v2/" + repository + "/manifests/" + reference, kManifestTypes);
  if (!reply) return reply.error();
  // An empty optional inside a success means the tag is gone, which the listing skips; an Error
  // would end it.
  if (reply->status == 404) return std::optional<std::string>();
  if (reply->status < 200 || reply->status >= 300) return statusError("manifest " + reference, reply->status);
  auto manifest = nlohmann::json::parse(reply->body, nullptr, false);
  if (!manifest.is_object()) return Error{"registry: manifest " + reference + " is no JSON object"};
  if (manifest.contains("config") && manifest["config"].is_object() &&
      manifest["config"].contains("digest") && manifest["config"]["digest"].is_string())
    return std::optional<std::string>(manifest["config"]["digest"].get<std::string>());
  // Only the first image of a multi-platform list is followed, so its creation time stands for the
  // whole tag. The depth allows one such step: a list whose first entry is again a list ends in
  // the error below.
  if (depth == 0 && manifest.contains("manifests") && manifest["manifests"].is_array() &&
      !manifest["manifests"].empty()) {
    const auto& first = manifest["manifests"][0];
    if (first.is_object() && first.contains("digest") && first["digest"].is_string())
      return configDigest(session, repository, first["digest"].get<std::string>(), 1);
  }
  return Error{"registry: manifest " + reference + " names no config"};
}

}  // namespace

std::string registryBaseURL(std::string_view host) {
  std::string name(host);
  if (auto authority = url::authorityOf("http://" + name)) {
    std::string bare = authority->host;
    // isLoopbackHost expects IPv6 without brackets, so "[::1]" becomes "::1".
    if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    if (isLoopbackHost(bare)) return "http://" + name;
  }
  return "https://" + name;
}

Result<std::vector<RegistryImage>> listRegistryImages(const std::shared_ptr<HttpTransport>& http,
                                                      std::string_view host, std::string_view repository,
                                                      const RegistryLogin& login,
                                                      std::chrono::milliseconds timeout) {
  const std::string name(repository);
  if (!isPlainName(name, true)) return Error{"registry: not a repository name: " + name};
  RegistrySession session(http, registryBaseURL(host), login, timeout);
  auto listed = session.get("/v2/" + name + "/tags/list");
  if (!listed) return listed.error();
  // A repository never pushed to has no releases.
  if (listed->status == 404) return std::vector<RegistryImage>{};
  if (listed->status < 200 || listed->status >= 300) return statusError("tags list", listed->status);
  auto body = nlohmann::json::parse(listed->body, nullptr, false);
  if (!body.is_object()) return Error{"registry: tags list is no JSON object"};
  std::vector<std::string> tags;
  // A "tags" member that is null, absent or no list leaves tags empty, and the result is an empty
  // list rather than an error.
  if (body.contains("tags") && body["tags"].is_array()) {
    for (const auto& tag : body["tags"]) {
      if (!tag.is_string()) continue;
      const std::string text = tag.get<std::string>();
      if (text != "latest" && isPlainName(text, false)) tags.push_back(text);
    }
  }
  std::sort(tags.begin(), tags.end());
  // Keeps the last names in sort order, which bounds the requests below to at most three per tag
  // once a token is held. The cut goes by name because the creation times are not known yet.
  if (tags.size() > kMaxRegistryTags) tags.erase(tags.begin(), tags.end() - kMaxRegistryTags);

  std::vector<RegistryImage> images;
  for (const std::string& tag : tags) {
    auto digest = configDigest(session, name, tag);
    if (!digest) return digest.error();
    if (!*digest) continue;
    auto blob = session.get("/v2/" + name + "/blobs/" + **digest);
    if (!blob) return blob.error();
    if (blob->status == 404) continue;
    if (blob->status < 200 || blob->status >= 300) return statusError("config of " + tag, blob->status);
    auto config = nlohmann::json::parse(blob->body, nullptr, false);
    std::string created;
    if (config.is_object() && config.contains("created") && config["created"].is_string())
      created = config["created"].get<std::string>();
    // An image whose time is missing or unreadable stays in the list with 0, which sorts it behind
    // those with a later time.
    const auto at = parseCreated(created);
    images.push_back({tag, created, at.value_or(0)});
  }
  std::stable_sort(images.begin(), images.end(), [](const RegistryImage& a, const RegistryImage& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.tag > b.tag;
  });
  return images;
}

// The slash in the prefix keeps the host "reg" from matching "reg2/app". "reg/app:1" gives
// "app:1", tag included; another host, or nothing after the slash, gives an empty string.
std::string registryRepository(const std::string& image, const std::string& host) {
  const std::string prefix = host + "/";
  if (image.size() <= prefix.size() || image.compare(0, prefix.size(), prefix) != 0) return "";
  return image.substr(prefix.size());
}

}  // namespace kest
