#include "terminal/address.h"

#include "api/origin.h"
#include "api/url.h"
#include "core/ascii.h"
#include "util/parse_int.h"

namespace kest::terminal {
std::string Address::authority() const {
  // A colon in the host marks IPv6, whose brackets were stripped in parsing; without them the port
  // could not be told apart.
  std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return name + ":" + std::to_string(port);
}

std::string Address::hostHeader() const {
  if (port == defaultPortOf(scheme)) return host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return authority();
}

Result<Address> parseAddress(std::string_view url, std::string_view defaultScheme, int defaultPort) {
  Address address;
  std::string_view rest = url;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    address.scheme = asciiLowered(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  } else if (!defaultScheme.empty()) {
    address.scheme = std::string(defaultScheme);
  } else {
    return Error{"invalid address: " + std::string(url)};
  }
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t pathStart = rest.find_first_of("/?");
  std::string_view hostPort = rest.substr(0, pathStart);
  address.target = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
  if (address.target.front() == '?') address.target.insert(0, "/");
  if (hostPort.find('@') != std::string_view::npos) {
    return Error{"invalid address (credentials are not supported): " + std::string(url)};
  }
  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return Error{"invalid address: " + std::string(url)};
    address.host = std::string(hostPort.substr(1, close - 1));
    std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error{"invalid address: " + std::string(url)};
      portText = after.substr(1);
    }
  } else {
    size_t colon = hostPort.rfind(':');
    address.host = std::string(hostPort.substr(0, colon));
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
  }
  if (address.host.empty()) return Error{"invalid address: " + std::string(url)};
  address.host = asciiLowered(address.host);
  if (!portText.empty()) {
    const std::optional<int> port = parseInt<int>(portText, Sign::None);
    if (!port || *port < 1 || *port > 65535) return Error{"invalid address: " + std::string(url)};
    address.port = *port;
  } else {
    address.port = defaultPort != 0 ? defaultPort : defaultPortOf(address.scheme);
  }
  if (address.port == 0) return Error{"invalid address: " + std::string(url)};
  return address;
}

Status checkSessionAddress(const Address& session, std::string_view sessionUrl,
                           std::string_view apiEndpoint) {
  const std::string refused = "refusing the terminal address " + withoutQuery(sessionUrl) + ": ";
  const auto api = originOf(apiEndpoint);
  if (!api)
    return Error{refused + "the API endpoint \"" + withoutQuery(apiEndpoint) +
                 "\" is not an http(s) address"};
  if (api->scheme == "https" && session.scheme != "wss")
    return Error{refused + "not wss:// while the API is https"};
  if (session.host != api->host) return Error{refused + "not on the API's host " + api->host};
  if (session.scheme == "ws" && !isLoopbackHost(session.host))
    return Error{"refusing to send the API token over plain ws to " + withoutQuery(sessionUrl)};
  return Status::success();
}

std::string withQueryValue(const std::string& target, std::string_view name, std::string_view value) {
  const std::string encoded = url::percentEncoded(value);
  char joiner = target.find('?') == std::string::npos ? '?' : '&';
  return target + joiner + std::string(name) + "=" + encoded;
}

}  // namespace kest::terminal
