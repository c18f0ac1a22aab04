// Name lookup under a time limit: numeric hosts skip the resolver, a resolver that does not
// answer is given up on when the time is up, and its failures read as libcurl's do.
#include "api/host_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace kest {
namespace {

using namespace std::chrono_literals;

// AF_UNSPEC admits both IPv4 and IPv6, which the "::1" case needs. AI_NUMERICSERV requires the
// service to be a port number, so no service name is looked up.
addrinfo streamHints() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  return hints;
}

// A resolver that answers 127.0.0.7 for every name after `delay`, counting its calls.
struct SlowResolver {
  std::chrono::milliseconds delay;
  // Shared because the function from get() holds its own reference and may still be sleeping after
  // the lookup was given up and this struct is gone.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  Resolver get() const {
    return [delay = delay, calls = calls](const char*, const char* service, const addrinfo* hints,
                                          addrinfo** found) {
      ++*calls;
      std::this_thread::sleep_for(delay);
      // The hints are const, so a copy gets the extra flag. AI_NUMERICHOST makes getaddrinfo only
      // parse the address, giving a genuine result list without any network.
      addrinfo numeric = *hints;
      numeric.ai_flags |= AI_NUMERICHOST;
      return ::getaddrinfo("127.0.0.7", service, &numeric, found);
    };
  }
};

std::string firstAddress(const AddressList& list) {
  char text[INET6_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return text;
}

TEST(HostLookup, NumericHostsNeedNoResolver) {
  SlowResolver resolver{0ms};
  for (const char* host : {"127.0.0.1", "::1"}) {
    auto found = lookUpHost(host, "80", streamHints(), 1000ms, resolver.get());
    ASSERT_TRUE(found) << host << ": " << found.error().message;
  }
  EXPECT_EQ(*resolver.calls, 0);
}

TEST(HostLookup, NamesAreLookedUpWithAndWithoutALimit) {
  // Zero means no limit: the resolver takes 10 ms, so a limit that expired at once would fail
  // here.
  for (auto limit : {0ms, 5000ms}) {
    SlowResolver resolver{10ms};
    auto found = lookUpHost("api.example.test", "8080", streamHints(), limit, resolver.get());
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(firstAddress(*found), "127.0.0.7");
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>((*found)->ai_addr)->sin_port), 8080);
    EXPECT_EQ(*resolver.calls, 1);
  }
}

TEST(HostLookup, AResolverThatDoesNotAnswerIsGivenUpOnAtTheLimit) {
  SlowResolver resolver{3000ms};
  const auto start = std::chrono::steady_clock::now();
  auto found = lookUpHost("stuck.example.test", "80", streamHints(), 200ms, resolver.get());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message.rfind("Resolving timed out after ", 0), 0u) << found.error().message;
  // The upper bound lies below the resolver's 3000 ms, which shows the caller did not wait for it;
  // the lower one shows the full 200 ms were granted.
  EXPECT_LT(took, 2000ms);
  EXPECT_GE(took, 200ms);
}

TEST(HostLookup, AFailedLookupNamesTheHost) {
  Resolver failing = [](const char*, const char*, const addrinfo*, addrinfo** found) {
    *found = nullptr;
    return EAI_NONAME;
  };
  // The message must be the same with and without a limit.
  for (auto limit : {0ms, 1000ms}) {
    auto found = lookUpHost("nowhere.example.test", "80", streamHints(), limit, failing);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "Could not resolve host: nowhere.example.test");
  }
}

}  // namespace
}  // namespace kest
