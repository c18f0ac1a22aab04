#include "api/proxy_environment.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>

#include "core/ascii.h"

namespace kest {

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// "10.1.2.3/8" against "10.200.0.1"; IPv6 ranges compare whole addresses only.
bool inRange(const std::string& host, const std::string& entry) {
  size_t slash = entry.find('/');
  if (slash == std::string::npos) return false;
  in_addr network{}, address{};
  if (::inet_pton(AF_INET, entry.substr(0, slash).c_str(), &network) != 1) return false;
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  const std::string bitsText = entry.substr(slash + 1);
  if (bitsText.empty() || bitsText.size() > 2 ||
      bitsText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int bits = std::stoi(bitsText);
  if (bits > 32) return false;
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (ntohl(network.s_addr) & mask) == (ntohl(address.s_addr) & mask);
}

}  // namespace

bool bypassesProxy(const std::string& host, const std::string& list) {
  const std::string name = lowered(host);
  if (trimmed(list) == "*") return true;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = lowered(trimmed(list.substr(start, comma - start)));
    start = comma + 1;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry || inRange(name, entry)) return true;
    if (name.size() > entry.size() && name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string proxyFor(const std::string& scheme, const std::string& host, const EnvLookup& env) {
  if (bypassesProxy(host, noProxyList(env))) return {};
  std::string proxy = scheme == "https" ? env("https_proxy") : env("http_proxy");
  if (proxy.empty() && scheme == "https") proxy = env("HTTPS_PROXY");
  if (proxy.empty()) proxy = env("all_proxy");
  if (proxy.empty()) proxy = env("ALL_PROXY");
  return proxy;
}

std::string processEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string noProxyList(const EnvLookup& env) {
  std::string list = env("no_proxy");
  if (list.empty()) list = env("NO_PROXY");
  if (list == "*") return list;
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.0/8,::1";
}

}  // namespace kest
