// Which requests the environment sends through a proxy, by libcurl's rules: http:// URLs use
// http_proxy (lower case only: HTTP_PROXY may be set by a CGI client), then all_proxy or
// ALL_PROXY; no_proxy (or NO_PROXY) names hosts that go direct, and loopback addresses always
// go direct.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace kest {

// The value of an environment variable, empty when unset.
using EnvLookup = std::function<std::string(const char*)>;

// std::getenv.
std::string processEnv(const char* name);

// The no-proxy list handed to libcurl: the user's list plus "localhost,127.0.0.0/8,::1", or
// "*" alone when the user's list is "*".
std::string noProxyList(const EnvLookup& env);

// Whether `host` (a name or an address, without brackets) is named by a no-proxy list of
// comma-separated entries: "*" for every host, a domain (with or without a leading dot) for
// itself and its subdomains, an address, or an address block such as 10.0.0.0/8.
bool noProxyMatches(std::string_view list, std::string_view host);

// Whether an http:// request to `host` would go through a proxy.
bool httpProxyApplies(std::string_view host, const EnvLookup& env);

}  // namespace kest
