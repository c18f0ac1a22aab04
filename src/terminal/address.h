// The parts of a ws://, wss:// or http:// address the terminal's connection needs: where to
// connect, what to ask for, and the Host header.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest::terminal {

struct Address {
  std::string scheme;  // lower case: "ws", "wss", "http"
  std::string host;    // a name or an address; IPv6 without brackets
  int port = 0;
  std::string target;  // path and query, "/" at least; never a fragment

  bool secure() const { return scheme == "wss" || scheme == "https"; }
  // "host" or "host:port" when the port is not the scheme's own; IPv6 in brackets.
  std::string hostHeader() const;
  // "host:port" always (the target of a proxy's CONNECT).
  std::string authority() const;
};

// Reads `url`. A missing scheme is `defaultScheme` (a proxy written "host:3128"); a missing port
// is the scheme's own (80 for ws and http, 443 for wss and https, 1080 for a proxy as curl
// takes it when `defaultPort` says so). User names and passwords in the address are refused.
Result<Address> parseAddress(std::string_view url, std::string_view defaultScheme = {}, int defaultPort = 0);

// Whether the session at `session` may be handed the API token: a secure session (wss://)
// when the API is https, on the API's own host (any port: the terminal may listen on its own),
// and never a plain ws:// session on another machine. The error says which rule failed.
Status checkSessionAddress(const Address& session, std::string_view sessionUrl, std::string_view apiEndpoint);

// The target with `name=value` added to its query, the value percent-encoded.
std::string withQueryValue(const std::string& target, std::string_view name, std::string_view value);

}  // namespace kest::terminal
