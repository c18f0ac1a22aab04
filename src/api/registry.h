// The image registry's own HTTP API (v2): the tags of a repository and when each image was
// made, read with the same login as docker's push (Basic, or a Bearer token fetched from the
// realm a 401 names).
#pragma once
#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_transport.h"
#include "core/result.h"

namespace kest {

// The most tags read: the newest ones by name (build tags begin with their UTC time).
inline constexpr std::size_t kMaxRegistryTags = 100;

struct RegistryLogin {
  std::string user;
  std::string password;
};

// One release: a tag and its image's creation time as the config blob states it.
struct RegistryImage {
  std::string tag;
  std::string created;    // as sent (RFC 3339)
  std::time_t createdAt;  // the same, in seconds since the epoch (UTC)
};

// The repository of an image in the registry at `host` ("<host>/<name>" → "<name>"); empty
// when the image lives elsewhere.
std::string registryRepository(const std::string& image, const std::string& host);

// "https://<host>", or "http://<host>" for a loopback host, as docker treats it.
std::string registryBaseURL(std::string_view host);

// The repository's images newest first: GET /v2/<name>/tags/list, then each tag's manifest and
// its config blob. `latest` is not a release; a tag whose manifest is gone is left out.
Result<std::vector<RegistryImage>> listRegistryImages(
    const std::shared_ptr<HttpTransport>& http, std::string_view host, std::string_view repository,
    const RegistryLogin& login, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace kest
