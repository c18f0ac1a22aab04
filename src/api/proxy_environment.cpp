/*
 * Builds the no-proxy list through an environment lookup supplied by the caller.
 */
#include "api/proxy_environment.h"

#include <cstdlib>

namespace kest {

std::string processEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string noProxyList(const EnvLookup& env) {
  std::string list = env("no_proxy");
  if (list.empty()) list = env("NO_PROXY");
  // libcurl honours "*" only as the whole list, so nothing may be appended.
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.0/8,::1";
}

}  // namespace kest
