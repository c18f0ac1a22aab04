/*
 * Reduces a URL to scheme, host and port, and decides whether a secret may be sent there. Both
 * public checks go through checkSecretDestination, which refuses an http origin unless
 * isLoopbackHost accepts its host. That test relies on originOf having removed the brackets of an
 * IPv6 host, since inet_pton does not accept them.
 */
#include "api/origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "api/url.h"
#include "core/ascii.h"

namespace kest {
namespace {

bool isDottedLoopback(std::string_view host) {
  in_addr address{};
  const std::string text(host);
  // inet_pton takes four decimal numbers only, never "127.1" or octal forms.
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

// 0 marks a scheme without a known port, which originOf takes as a reason to return nothing.
int defaultPortOf(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

std::optional<Origin> originOf(std::string_view text) {
  auto parsed = url::authorityOf(text);
  if (!parsed || defaultPortOf(parsed->scheme) == 0) return std::nullopt;
  Origin origin;
  origin.scheme = parsed->scheme;
  std::string_view host = parsed->host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  origin.host = asciiLowered(host);
  if (origin.host.empty()) return std::nullopt;
  origin.port = parsed->port.value_or(defaultPortOf(origin.scheme));
  if (origin.port < 1 || origin.port > 65535) return std::nullopt;
  return origin;
}

bool isLoopbackHost(std::string_view host) {
  if (equalsNoCase(host, "localhost")) return true;
  if (isDottedLoopback(host)) return true;
  in6_addr address{};
  const std::string text(host);
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1 &&
         std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

// Without a ? or #, find_first_of gives npos and substr keeps the whole text.
std::string withoutQuery(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

namespace {

Status checkSecretDestination(std::string_view url, std::string_view secret) {
  auto origin = originOf(url);
  if (!origin || origin->scheme != "http" || isLoopbackHost(origin->host)) return Status::success();
  return Error{"refusing to send " + std::string(secret) + " over plain http to " + withoutQuery(url)};
}

}  // namespace

Status checkTokenDestination(std::string_view url) { return checkSecretDestination(url, "the API token"); }

Status checkPasswordDestination(std::string_view url) { return checkSecretDestination(url, "the password"); }

}  // namespace kest
