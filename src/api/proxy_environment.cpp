#include "api/proxy_environment.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "core/ascii.h"

namespace kest {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first 4) and its width in bits.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<Address> parseAddress(std::string_view text) {
  if (text.empty() || text.size() >= 64) return std::nullopt;
  std::string copy(text);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.bits = 32;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.bits = 128;
    return address;
  }
  return std::nullopt;
}

bool sameLeadingBits(const Address& a, const Address& b, int bits) {
  for (int i = 0; i < bits; ++i) {
    int mask = 0x80 >> (i % 8);
    if ((a.bytes[static_cast<size_t>(i / 8)] & mask) != (b.bytes[static_cast<size_t>(i / 8)] & mask))
      return false;
  }
  return true;
}

bool entryMatches(std::string_view entry, std::string_view host, const std::optional<Address>& hostAddress) {
  if (hostAddress) {
    size_t slash = entry.find('/');
    auto network = parseAddress(entry.substr(0, slash));
    if (!network || network->bits != hostAddress->bits) return false;
    int bits = network->bits;
    if (slash != std::string_view::npos) {
      std::string_view digits = entry.substr(slash + 1);
      if (digits.empty() || digits.size() > 3) return false;
      bits = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        bits = bits * 10 + (c - '0');
      }
      if (bits > network->bits) return false;
    }
    return sameLeadingBits(*network, *hostAddress, bits);
  }
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (entry.empty()) return false;
  if (equalsNoCase(entry, host)) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         equalsNoCase(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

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

bool noProxyMatches(std::string_view list, std::string_view host) {
  if (trim(list) == "*") return true;
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::optional<Address> hostAddress = parseAddress(host);
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entryMatches(entry, host, hostAddress)) return true;
  }
  return false;
}

bool httpProxyApplies(std::string_view host, const EnvLookup& env) {
  std::string proxy = env("http_proxy");
  if (proxy.empty()) proxy = env("all_proxy");
  if (proxy.empty()) proxy = env("ALL_PROXY");
  if (proxy.empty()) return false;
  return !noProxyMatches(noProxyList(env), host);
}

}  // namespace kest
