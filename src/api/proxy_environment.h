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

}  // namespace kest
