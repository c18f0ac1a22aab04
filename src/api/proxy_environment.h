// The proxy settings libcurl is given on top of what it reads from the environment itself
// (http_proxy, https_proxy, all_proxy, no_proxy): loopback addresses always go direct.
#pragma once
#include <functional>
#include <string>

namespace kest {

// The value of an environment variable, empty when unset.
using EnvLookup = std::function<std::string(const char*)>;

// std::getenv.
std::string processEnv(const char* name);

// The no-proxy list handed to libcurl: the user's list (no_proxy, else NO_PROXY) plus
// "localhost,127.0.0.0/8,::1", or "*" alone when the user's list is "*".
std::string noProxyList(const EnvLookup& env);

// Whether `host` (a name, or an IPv4/IPv6 address without brackets) is on a no-proxy list as
// libcurl reads one: "*" alone, names matched whole or as a domain suffix (a leading dot is
// ignored; no case), addresses matched whole or by a CIDR range ("127.0.0.0/8").
bool bypassesProxy(const std::string& host, const std::string& list);

// The proxy libcurl would take for a connection to `host` over `scheme` ("http" or "https"):
// http_proxy for http (lower case only, as curl), https_proxy or HTTPS_PROXY for https, else
// all_proxy or ALL_PROXY; empty when none is set or the host bypasses it (noProxyList).
std::string proxyFor(const std::string& scheme, const std::string& host, const EnvLookup& env);

}  // namespace kest
